// A program writing a new colour, a new link and a new cluster on every word,
// with a few coming back now and then, in many small writes: the tables are
// reclaimed a step at a time among those writes, and every word read back
// draws in its own colour, opens its own link and shows its own cluster,
// whether it was written before, during or after a reclaim, whether its
// pen, link and cluster were new or found again in the caches while a
// reclaim was under way, and across resizes that bring lines back from
// the scrollback onto the screen in the middle of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "VtTestSupport.h"
#include "vt/Unicode.h"

namespace zorvik::vt {
namespace {

// Every 100th word is the same one (a theme's colour and an accented
// letter), and a hundred words in every 2,000 open the same link in their
// own colours: met again after their last cells left the kept lines, while
// the caches still hold them (and no pen cached any more names that link).
bool isThemeWord(int n) { return n % 100 == 0; }
bool isHomeWord(int n) { return n % 2'000 >= 1'000 && n % 2'000 < 1'100; }

ColorCode wordColour(int n) {
    return isThemeWord(n) ? directColor(1, 2, 3) : directColor(uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n));
}
std::string wordLink(int n) { return isHomeWord(n) ? "https://home.example/" : "https://example.com/" + std::to_string(n); }
std::string wordCluster(int n) {
    std::string s(1, isThemeWord(n) ? 'e' : char('a' + n % 26));
    Unicode::appendUtf8(s, isThemeWord(n) ? U'\u0301' : char32_t(0x300 + (n / 26) % 112));
    if (!isThemeWord(n)) Unicode::appendUtf8(s, char32_t(0x300 + (n / 26 / 112) % 112));
    return s;
}
// Six base-36 digits.
std::string wordDigits(int n) {
    std::string s(6, '0');
    for (int i = 5; i >= 0; --i, n /= 36) s[size_t(i)] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    return s;
}
int wordNumber(const std::string& digits) {
    int n = 0;
    for (char c : digits) n = n * 36 + (c <= '9' ? c - '0' : c - 'a' + 10);
    return n;
}

// Word n: its cluster and its number, eight cells with the space after,
// all in its colour; the link covers the cluster and the number.
std::string wordBytes(int n) {
    const ColorCode c = wordColour(n);
    return "\x1b[38;2;" + std::to_string((c >> 16) & 255) + ';' + std::to_string((c >> 8) & 255) + ';' +
           std::to_string(c & 255) + "m\x1b]8;;" + wordLink(n) + "\x1b\\" + wordCluster(n) + wordDigits(n) +
           "\x1b]8;;\x1b\\ ";
}

// Reads the words back from every kept line of the buffer, in order, and
// answers how many it found; `wrong` gets a line for each cell that draws
// in another colour, opens another link or shows another cluster than its
// word was written with. A word cut by the oldest kept line is skipped.
int checkKeptWords(const Terminal& t, std::string& wrong) {
    struct At {
        Cell cell;
        int col;
        int line;
    };
    std::vector<At> cells;
    for (int line = 0; line < t.lineCount(); ++line) {
        const LineView lv = t.line(AbsoluteLine(line));
        for (int c = 0; c < t.cols() && size_t(c) < lv.cells.size(); ++c) cells.push_back({lv.cells[size_t(c)], c, line});
    }
    int found = 0;
    for (size_t i = 0; i + 7 < cells.size(); ++i) {
        if (!cells[i].cell.isCluster()) continue;
        std::string digits;
        for (size_t k = 1; k <= 6; ++k) digits += char(cells[i + k].cell.code & 0x7F);
        const int n = wordNumber(digits);
        ++found;
        for (size_t k = 0; k < 7; ++k) {
            const At& at = cells[i + k];
            const std::optional<Hyperlink> link = t.linkAt(at.col, AbsoluteLine(at.line));
            if (t.style(at.cell.pen).fg != wordColour(n)) wrong += "word " + std::to_string(n) + ": colour\n";
            if (!link || std::string(link->uri) != wordLink(n)) wrong += "word " + std::to_string(n) + ": link\n";
        }
        if (t.cellText(cells[i].cell) != wordCluster(n)) wrong += "word " + std::to_string(n) + ": cluster\n";
        i += 7;
    }
    return found;
}

// Writes `words` words, one write each, calling `between(n)` before word n;
// checks every kept word every 50 words, a theme word among them. Answers how many theme words were
// written while a reclaim was freeing entries: one freed some within the
// 1,000 words before and again within the 1,000 after.
int writeWordsAndCheck(Terminal& t, int words, const std::function<void(int)>& between) {
    std::vector<uint64_t> sweepsAt;
    std::string wrong;
    for (int n = 0; n < words; ++n) {
        between(n);
        sweepsAt.push_back(t.styleSweeps());
        t.feed(wordBytes(n));
        if (n % 50 == 10) {
            EXPECT_GT(checkKeptWords(t, wrong), 0) << "after word " << n;
            EXPECT_EQ(wrong, "") << "after word " << n;
            EXPECT_EQ(t.checkInvariants(), "") << "after word " << n;
            if (!wrong.empty()) return 0;
        }
    }
    int midway = 0;
    for (int n = 1'000; n + 1'000 < words; n += 100)
        midway += sweepsAt[size_t(n - 1'000)] < sweepsAt[size_t(n)] && sweepsAt[size_t(n)] < sweepsAt[size_t(n + 1'000)];
    return midway;
}

TEST(ReclaimSteps, WordsWrittenAmongTheStepsOfManyReclaimsKeepTheirColoursLinksAndClusters) {
    // Five words a line and fifteen lines kept: a theme word's cells are
    // gone by the time the next one comes.
    Terminal t(TerminalOptions{40, 5, 10});
    const int midway = writeWordsAndCheck(t, 120'000, [](int) {});
    EXPECT_GT(t.styleSweeps(), 20u);
    EXPECT_GT(midway, 50) << "theme words met again while a reclaim was freeing entries";
    std::string wrong;
    EXPECT_EQ(checkKeptWords(t, wrong), 15 * 5);
    EXPECT_EQ(wrong, "");
}

TEST(ReclaimSteps, ResizesInTheMiddleOfAReclaimKeepEveryWordsColoursLinksAndClusters) {
    // Wider and taller, the screen takes back lines the scrollback held
    // when the reclaim began; back again, they return to the scrollback.
    Terminal t(TerminalOptions{40, 5, 10});
    const int midway = writeWordsAndCheck(t, 60'000, [&](int n) {
        if (n % 150 == 75) t.resize(t.cols() == 40 ? 44 : 40, t.cols() == 40 ? 9 : 5);
    });
    EXPECT_GT(midway, 20);
    std::string wrong;
    EXPECT_GT(checkKeptWords(t, wrong), 60);
    EXPECT_EQ(wrong, "");
}

// A program that showed links on a status line it has redrawn since, and
// opens them again, one after every thousand cells of colours, before a
// reclaim, all through it and after it: while it goes on, each is found in
// the cache of links met lately though no cell named it when it began.
// Every word keeps opening its own target, also once links made after the
// reclaim took the ids it freed.
TEST(ReclaimSteps, ALinkMetAgainInTheCacheWhileAReclaimGoesOnOpensItsOwnTargetNeverALaterWordsOne) {
    constexpr int kMaxLinks = 400, kCellsBetween = 1'000;
    // Every line stays kept, to be read back: 26 lines for each link.
    Terminal t(TerminalOptions{40, 5, 2 * kMaxLinks * 26});
    auto linked = [](const std::string& uri, const std::string& text) {
        return "\x1b]8;;" + uri + "\x1b\\" + text + "\x1b]8;;\x1b\\";
    };
    auto home = [](int k) { return "https://home.example/" + std::to_string(k); };
    for (int k = 0; k < kMaxLinks; ++k) t.feed(linked(home(k), "home") + "\r\x1b[K");
    auto writeHome = [&](int k) {
        t.feed(test::colouredText(k * kCellsBetween, kCellsBetween) + "\r\n");
        t.feed(linked(home(k), "home " + std::to_string(k)) + "\r\n");
    };
    // Until a reclaim freed entries, then as many again.
    int links = 0;
    for (; t.styleSweeps() == 0 && links < kMaxLinks; ++links) writeHome(links);
    ASSERT_GT(t.styleSweeps(), 0u) << "the tables were reclaimed while the words came";
    for (const int end = std::min(2 * links, kMaxLinks); links < end; ++links) writeHome(links);
    // New links, each its own target, made once the reclaim is over.
    auto later = [](int k) { return "https://later.example/" + std::to_string(k); };
    for (int k = 0; k < links; ++k) t.feed(linked(later(k), "later " + std::to_string(k)) + "\r\n");

    std::string wrong;
    int homes = 0, laters = 0;
    for (int line = 0; line < t.lineCount(); ++line) {
        const std::string text = t.lineText(AbsoluteLine(line));
        const bool isHome = text.starts_with("home "), isLater = text.starts_with("later ");
        if (!isHome && !isLater) continue;
        const int k = std::stoi(text.substr(text.find(' ') + 1));
        const std::string want = isHome ? home(k) : later(k);
        homes += isHome;
        laters += isLater;
        const std::optional<Hyperlink> link = t.linkAt(0, AbsoluteLine(line));
        const std::string got = link ? std::string(link->uri) : "none";
        if (got != want) wrong += text + " opens " + got + "\n";
    }
    EXPECT_EQ(homes, links);
    EXPECT_EQ(laters, links);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(t.checkInvariants(), "");
}

// Old lines in the scrollback, their colours met long ago, while a program
// redraws the screen in new ones; a resize in the middle of the reclaim
// brings the old lines back onto the screen (a taller screen; a wider one,
// whose reflowed lines take fewer rows), and the program then redraws only
// its bottom row. The old lines keep their own colours, never those of the
// cells drawn since.
TEST(ReclaimSteps, LinesAResizeBringsBackOntoTheScreenInTheMiddleOfAReclaimKeepTheirColours) {
    struct Case {
        const char* name;
        int cols;
        int rows;
    };
    for (const Case& c : {Case{"taller", 40, 9}, Case{"wider", 80, 5}}) {
        SCOPED_TRACE(c.name);
        Terminal t(TerminalOptions{40, 5, 100});
        // Four rows of old text, then a screen's worth of lines below them.
        constexpr int kOld = 160;
        t.feed(test::colouredText(0, kOld) + "\r\n\r\n\r\n\r\n\r\n");
        int printed = kOld;
        // Redrawn until a reclaim frees entries: it began with the old
        // lines in the scrollback, and goes on after the resize.
        const uint64_t sweeps = t.styleSweeps();
        for (; t.styleSweeps() == sweeps && printed < 2'000'000; printed += 200)
            t.feed("\x1b[H" + test::colouredText(printed, 200));
        ASSERT_NE(t.styleSweeps(), sweeps) << "a reclaim freed entries while the screen was redrawn";
        t.resize(c.cols, c.rows);
        ASSERT_EQ(t.screenTop().value, 0) << "the old lines are on the screen";
        const std::string bottom = "\x1b[" + std::to_string(c.rows) + ";1H";
        for (const int end = printed + 100'000; printed < end; printed += c.cols)
            t.feed(bottom + test::colouredText(printed, c.cols));
        // One character per old cell: '=' in its own colour, 'x' in another.
        std::string plane;
        for (int line = 0; int(plane.size()) < kOld && line < t.lineCount(); ++line) {
            const LineView lv = t.line(AbsoluteLine(line));
            for (size_t col = 0; col < lv.cells.size() && int(plane.size()) < kOld; ++col) {
                const int n = int(plane.size());
                const bool own = lv.cells[col].code == uint32_t('a' + n % 26) &&
                                 t.style(lv.cells[col].pen).fg == test::colourOf(n);
                plane += own ? '=' : 'x';
            }
        }
        EXPECT_EQ(plane, std::string(kOld, '='));
        EXPECT_EQ(t.checkInvariants(), "");
    }
}

}  // namespace
}  // namespace zorvik::vt
