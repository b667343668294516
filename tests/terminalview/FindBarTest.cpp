// The find bar: plain text, any case, over the buffer on show with its
// scrollback, newest match first.
#include "TerminalViewTestSupport.h"
#include "terminalview/FindBar.h"
#include "terminalview/TerminalFind.h"
#include "terminalview/TextMatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <random>

#include <filesystem>

namespace zorvik {
namespace {

using test::RecordingDelegate;
using test::testFont;

// Each row goes through forEachMatch, then contains, which must say yes exactly when the list of
// matches is not empty, so an empty query matches nothing.
TEST(TextMatcher, FindsEveryMatchIgnoringCaseWithItsBytes) {
    struct Case {
        const char* query;
        const char* line;
        // Both numbers count bytes of the UTF-8 line, not characters. In "une école" the match
        // starts after four one-byte characters and is 2 + 4 = 6 bytes long, giving {4, 6}.
        std::vector<std::pair<std::size_t, std::size_t>> matches; // offset, length
    };
    const Case cases[] = {
        {"ab", "xABab aB", {{1, 2}, {3, 2}, {6, 2}}},
        {"aa", "aaaa", {{0, 2}, {2, 2}}}, // not overlapping
        {"ÉCOLE", "une école", {{4, 6}}}, // é is two bytes
        {"x", "é x É", {{3, 1}}},
        {"中", "a中b中", {{1, 3}, {5, 3}}},
        {"", "anything", {}},
        {"zz", "", {}},
        // The byte-wise search's shifts must hold in both cases and at both ends.
        {"building", "BUILDING bUiLdInG; rebuilding", {{0, 8}, {9, 8}, {21, 8}}},
        {"overlays warn", "src/ui/overlays warnINg src/ui/overlays WARN", {{7, 13}, {31, 13}}},
        {"[ok]", "[OK] [ok][ok]", {{0, 4}, {5, 4}, {9, 4}}},
        {"z", "Zz", {{0, 1}, {1, 1}}},
        {"abc", "ab", {}},
        {"@", "`[{@", {{3, 1}}}, // neighbours of the letters are not folded
        // A character from beyond ASCII far into a line still switches to characters.
        {"école", "ABCDEFGHIJKLMNOP ÉCOLE", {{17, 6}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        TextMatcher(QString::fromUtf8(c.query)).forEachMatch(c.line, [&](std::size_t o, std::size_t n) {
            got.emplace_back(o, n);
            // Returning true keeps the search going to the end of the line, so the list holds
            // every match and not just the first.
            return true;
        });
        EXPECT_EQ(got, c.matches) << c.query << " in " << c.line;
        EXPECT_EQ(TextMatcher(QString::fromUtf8(c.query)).contains(c.line), !c.matches.empty()) << c.query;
    }
}

// Long ASCII lines, searched sixteen positions at a time, find what a plain
// left-to-right search that folds case finds: queries of one to six bytes
// over letters in both cases and their neighbours ('@', '[', '`', '{'),
// matches across every boundary of the sixteen-byte stretches.
TEST(TextMatcher, LongLinesFindWhatAPlainSearchFinds) {
    const std::string alphabet = "aAbB@[`{ ";
    // Only A to Z are folded, by adding 32. Setting that bit on any byte would also turn '@' into
    // '`' and '[' into '{', which must stay different.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    auto plainSearch = [&](const std::string& query, const std::string& line) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        // The bound is a sum because these sizes are unsigned: with a query longer than the line,
        // line.size() - query.size() would wrap to a huge number. It also keeps line[at + k]
        // inside the line.
        for (std::size_t at = 0; at + query.size() <= line.size();) {
            std::size_t k = 0;
            while (k < query.size() && lower(line[at + k]) == lower(query[k]))
                ++k;
            if (k == query.size()) {
                out.emplace_back(at, query.size());
                // Going on after the match, not one byte further, keeps matches from overlapping:
                // "aa" in "aaaa" is found at 0 and 2, not at 1.
                at += query.size();
            } else {
                ++at;
            }
        }
        return out;
    };
    // The seed is fixed and the standard lays down this generator's output, so a failing round
    // comes back the same on the next run.
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        std::string line(std::size_t(1 + rng() % 90), ' ');
        for (char& c : line)
            c = alphabet[rng() % alphabet.size()];
        std::string query(std::size_t(1 + rng() % 6), ' ');
        // Queries draw on the first six characters only, "aAbB@[". The '`' and '{' turn up in
        // lines alone, as near misses for '@' and '['.
        for (char& c : query)
            c = alphabet[rng() % 6];
        std::vector<std::pair<std::size_t, std::size_t>> got;
        TextMatcher(QString::fromLatin1(query.c_str())).forEachMatch(line, [&](std::size_t o, std::size_t n) {
            got.emplace_back(o, n);
            return true;
        });
        EXPECT_EQ(got, plainSearch(query, line)) << query << " in " << line;
    }
}

TEST(TerminalFind, MatchesRunAcrossSoftWrapsAndNameTheirCells) {
    vt::Terminal t({10, 4, 100});
    // "helloworld!!" wraps after ten columns; the wide 中 takes two cells.
    t.feed("helloworld!!\r\nab\xe4\xb8\xad" "cd\r\nHELLO");
    const auto matches = TerminalFind::findAll(t, TextMatcher("world!"));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].start, (vt::TextPoint{5, 0}));
    EXPECT_EQ(matches[0].end, (vt::TextPoint{0, 1}));
    const auto wide = TerminalFind::findAll(t, TextMatcher(QString::fromUtf8("中c")));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].start, (vt::TextPoint{2, 2}));
    EXPECT_EQ(wide[0].end, (vt::TextPoint{4, 2}));
    const auto hello = TerminalFind::findAll(t, TextMatcher("hello"));
    ASSERT_EQ(hello.size(), 2u);
    EXPECT_EQ(hello[1].start, (vt::TextPoint{0, 3})) << "oldest first";
    EXPECT_TRUE(TerminalFind::findAll(t, TextMatcher("dh")).empty()) << "hard line ends are not joined";

    // Bytes are columns only in a row of plain ASCII: after a wide character
    // they are not, and a plain row wrapped from a wide one still is.
    const auto afterWide = TerminalFind::findAll(t, TextMatcher("cd"));
    ASSERT_EQ(afterWide.size(), 1u);
    EXPECT_EQ(afterWide[0].start, (vt::TextPoint{4, 2}));
    EXPECT_EQ(afterWide[0].end, (vt::TextPoint{5, 2}));
    t.feed("\r\n\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xadxyz");
    const auto wrapped = TerminalFind::findAll(t, TextMatcher(QString::fromUtf8("中xy")));
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].start, (vt::TextPoint{8, 4}));
    EXPECT_EQ(wrapped[0].end, (vt::TextPoint{1, 5}));
}

struct FindBarFixture : ::testing::Test {
    void SetUp() override {
        vt::TerminalOptions o;
        o.cols = 60;
        o.rows = 20;
        // This must hold all 5000 numbered lines, since the tests walk back to matches as old as
        // "499" and count them.
        o.scrollback = 10000;
        view = std::make_unique<TerminalView>(testFont(), o);
        view->setDelegate(&delegate);
        view->resize(view->optimalSize(60, 20));
        view->show();
        view->activateWindow();
        std::string seq;
        for (int i = 1; i <= 5000; ++i)
            seq += std::to_string(i) + "\r\n";
        view->feed(seq);
        view->flushRepaint();
    }
    FindBar* bar() { return view->findBar(); }
    // Keys go where the window's keyboard focus is (the window itself need
    // not be active).
    void type(const QString& text) {
        // The focus widget is looked up for each key, as a key such as Escape can move the focus.
        for (QChar c : text) {
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(view->window()->focusWidget(), &e);
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(view->window()->focusWidget(), &e);
    }
    // The current match's line text.
    std::string currentLine() {
        // There must be a current match: call this only while the bar has found something, as
        // current() is dereferenced unchecked.
        const FindMatch& m = bar()->matches()[*bar()->current()];
        return view->terminal().lineText(vt::AbsoluteLine(m.start.line));
    }
    bool currentShown() {
        const FindMatch& m = bar()->matches()[*bar()->current()];
        const int top = view->terminal().displayTop().value;
        // Only the line the match starts on is checked, against the half-open range of rows on
        // show.
        return m.start.line >= top && m.start.line < top + view->terminal().rows();
    }
    // Declared before the view, which is given its address, so that the view is destroyed first.
    RecordingDelegate delegate;
    std::unique_ptr<TerminalView> view;
};

TEST_F(FindBarFixture, TypingFindsTheNewestFirstAndReturnWalksToOlderOutput) {
    view->showFind();
    ASSERT_NE(bar(), nullptr);
    ASSERT_TRUE(bar()->isOpen());
    ASSERT_EQ(view->window()->focusWidget(), bar()->field());
    type("499");
    // Of 1 to 5000, "499" is in 499, in 1499, 2499, 3499 and 4499, and in 4990 to 4999: 1 + 4 + 10
    // = 15.
    EXPECT_EQ(bar()->countText(), "1 of 15");
    EXPECT_EQ(bar()->findChild<QLabel*>("findCount")->text(), "1 of 15");
    EXPECT_EQ(currentLine(), "4999");
    EXPECT_TRUE(currentShown());

    key(Qt::Key_Return);
    EXPECT_EQ(bar()->countText(), "2 of 15");
    EXPECT_EQ(currentLine(), "4998");
    // Thirteen more steps from the second match reach the fifteenth, the oldest.
    for (int i = 0; i < 13; ++i)
        key(Qt::Key_Return);
    EXPECT_EQ(currentLine(), "499");
    EXPECT_TRUE(currentShown()) << "scrolled back into the history";
    key(Qt::Key_Return);
    EXPECT_EQ(currentLine(), "4999") << "wraps to the newest";
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(currentLine(), "499") << "Shift+Return goes back, wrapping too";

    // This adds to the text already there, making the query "499x".
    type("x");
    EXPECT_EQ(bar()->countText(), "No matches");
    EXPECT_TRUE(delegate.sent.empty()) << "nothing typed into the bar reaches the program";

    key(Qt::Key_Escape);
    EXPECT_FALSE(bar()->isOpen());
    EXPECT_TRUE(bar()->matches().empty());
    EXPECT_EQ(view->window()->focusWidget(), view.get());
}

TEST_F(FindBarFixture, OpeningAgainSelectsTheFieldAndNewOutputSearchesAgain) {
    view->showFind();
    type("5000");
    EXPECT_EQ(bar()->countText(), "1 of 1");
    view->showFind();
    EXPECT_EQ(bar()->field()->selectedText(), "5000");

    view->feed("more 5000\r\n");
    view->flushRepaint();
    // The new line is the newest match and takes number 1, so the match that was current becomes
    // number 2.
    EXPECT_EQ(bar()->countText(), "2 of 2") << "the current match stays the one shown";
    bar()->findChild<QToolButton*>("findClose")->click();
    EXPECT_FALSE(bar()->isOpen());
}

TEST_F(FindBarFixture, Screenshots) {
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    // Saving an image does not create missing directories, so this has to come first. It does no
    // harm if they exist.
    std::filesystem::create_directories(dir);
    view->showFind();
    type("499");
    key(Qt::Key_Return);
    QApplication::processEvents();
    // The picture is compared with nothing; the test fails only if it can't be written.
    EXPECT_TRUE(view->grab().save(QString::fromStdString((dir / "find-bar.png").string())));
}

} // namespace
} // namespace zorvik
