/*
 * Checks the search through the output of the sessions, from the text up to the pixels. Lines are
 * put into fake terminals, the search turns them into hits with a count and a snippet, and these
 * are compared for order, length and the place of the match. The fitting of a snippet into a row
 * is tried on its own with font metrics. The sheet tests type a query into the real overlay and
 * read the outcome from the store, the rows and the drawn image.
 */
#include "../models/FakeSessionTerminal.h"
#include "KeyInput.h"
#include "UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/overlays/SearchAllSessions.h"
#include "ui/overlays/SessionSearch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <cmath>
#include <filesystem>

namespace zorvik {
namespace {

using namespace test;

// Shared by the search and sheet tests: sessions are filled with known output, and hits are
// reduced to short strings that are easy to compare.
struct SearchTest : ::testing::Test, UiFixture {
    // A session whose buffer holds these lines.
    Session& withLines(const std::string& id, std::vector<std::string> lines) {
        Session& s = add(id);
        // The cast is unchecked and relies on the fixture giving its sessions this fake terminal.
        // The lines replace what the buffer held.
        static_cast<FakeSessionTerminal&>(s.terminal()).scrollback = std::move(lines);
        // Handed back so that a caller can go on to name the session in the same statement.
        return s;
    }
    // "id:count" per hit, in order.
    std::vector<std::string> found(const QString& query) {
        std::vector<std::string> out;
        // Five matching lines in session "five" become "five:5"; the order of the hits is kept, so
        // sorting is checked too.
        for (const SearchHit& h : SessionSearch::search(store.displaySessions(), query))
            out.push_back(h.session->id() + ":" + std::to_string(h.count));
        return out;
    }
};

TEST_F(SearchTest, TheMatcherIgnoresCaseOnBothSides) {
    struct Case {
        const char* query;
        const char* line;
        bool matches;
    };
    // Blanks around a query are dropped, so "  Err\t" is found in "stderr", but blanks inside the
    // line count: "err" does not match "e r r". An accent makes a different letter.
    const Case cases[] = {
        {"error", "ERROR: disk full", true},
        {"ERROR", "an error occurred", true},
        {"  Err\t", "stderr", true},
        {"err", "e r r", false},
        {"ÉCOLE", "l'école est", true},  // Unicode lower-casing on both sides
        {"école", "L'ÉCOLE", true},
        {"ecole", "école", false},
        {"straße", "STRASSE", false},     // simple case folding only
        {"ab", "x\xc3\xa9 AB", true},     // an ASCII query on a line that is not
        {"日本", "今日本当に", true},
    };
    // The query is decoded to UTF-16, while the line goes in as the raw UTF-8 bytes a terminal
    // buffer holds.
    for (const Case& c : cases)
        EXPECT_EQ(SessionSearch::Matcher(QString::fromUtf8(c.query)).matches(c.line), c.matches)
            << c.query << " in " << c.line;
}

TEST_F(SearchTest, ShortQueriesSearchNothingAndSayWhy) {
    withLines("a", {"a b c"});
    struct Case {
        const char* query;
        const char* message;
        std::vector<std::string> hits;
    };
    // The length is taken after trimming: " a\t" counts as one character and is refused, "a b"
    // counts as three because the inner blank stays.
    const Case cases[] = {
        {"", "Type at least 2 characters", {}},
        {"a", "Type at least 2 characters", {}},
        {"   ", "Type at least 2 characters", {}},
        {" a\t", "Type at least 2 characters", {}},
        {"a b", "", {"a:1"}},
        {"zz", "No matches", {}},
    };
    for (const Case& c : cases) {
        const auto hits = found(c.query);
        EXPECT_EQ(hits, c.hits) << c.query;
        // The message needs to know whether there were hits: a query that is long enough gives "No
        // matches" without them and an empty text with them.
        EXPECT_EQ(SessionSearch::message(c.query, !hits.empty()), c.message) << c.query;
    }
}

TEST_F(SearchTest, BusiestFirstAndTiesKeepSidebarOrder) {
    withLines("two", {"build ok", "x", "BUILD failed"});
    // Five of these six lines hold the word, in either case, and the sixth must not be counted.
    withLines("five", {"build", "build", "build", "nothing", "build", "Build"});
    withLines("none", {"nothing here"});
    withLines("threeA", {"build", "build", "build"});
    withLines("threeB", {"build", "build", "build"});
    // threeB is put ahead of threeA, against the order they were added in, so the tie shows the
    // sidebar order. Session two stands before five here but comes last among the hits, as the
    // count decides first.
    store.setOrder({"threeB", "two", "five", "none", "threeA"});
    EXPECT_EQ(found("build"), (std::vector<std::string>{"five:5", "threeB:3", "threeA:3", "two:2"}));
    EXPECT_EQ(found("BUILD"), found("build"));
}

// A long line shows the part around its first match, not its start: as
// much on either side as the line has, "…" where it goes on, 120
// characters at most, never cut inside a character.
TEST_F(SearchTest, TheSnippetCentresTheFirstMatchOfTheFirstMatchingLine) {
    const std::string longLine = "    \t" + std::string(70, 'x') + "needle" + std::string(74, 'y'); // 150 after the blanks
    withLines("a", {"no", longLine, "needle later"});
    auto hits = SessionSearch::search(store.displaySessions(), "NEEDLE");
    ASSERT_EQ(hits.size(), 1u);
    // Both matching lines are counted, though only the first of them supplies the snippet.
    EXPECT_EQ(hits[0].count, 2);
    const QString ellipsis = QString::fromUtf8("\u2026");
    // The limit of 120 leaves 118 beside the two ellipses; less 6 for the match that is 112, or 56
    // on either side.
    EXPECT_EQ(hits[0].snippet, ellipsis + QString(56, 'x') + "needle" + QString(56, 'y') + ellipsis);

    // One character, but four bytes in UTF-8 and two units in UTF-16, so a cut by bytes or units
    // could split it.
    const std::string emoji = "\xf0\x9f\x98\x80";
    std::string emojis;
    for (int i = 0; i < 100; ++i)
        emojis += emoji;
    QString wide;
    for (int i = 0; i < 56; ++i)
        wide += QString::fromUtf8(emoji);
    struct Case {
        std::string line;
        // Both are counted in bytes of the UTF-8 line, which is why the emoji case passes
        // emojis.size(), 400, and not 100.
        std::size_t offset, length;
        QString shown;
    };
    // Room that one side cannot use goes to the other: 20 + 6 + 93 and one ellipsis make 120. A
    // match of 130 is over the limit by itself, so 119 characters and an ellipsis remain.
    const Case cases[] = {
        {" \t short needle \t", 9, 6, "short needle"},
        {"needle" + std::string(200, 'y'), 0, 6, "needle" + QString(113, 'y') + ellipsis},
        {std::string(200, 'x') + "needle  ", 200, 6, ellipsis + QString(113, 'x') + "needle"},
        {std::string(20, 'x') + "needle" + std::string(200, 'y'), 20, 6,
         QString(20, 'x') + "needle" + QString(93, 'y') + ellipsis},
        {emojis + "needle" + emojis, emojis.size(), 6, ellipsis + wide + "needle" + wide + ellipsis},
        {std::string(200, 'q'), 10, 130, QString(119, 'q') + ellipsis},
    };
    for (const Case& c : cases) {
        const QString shown = SessionSearch::snippet(c.line, c.offset, c.length);
        EXPECT_EQ(shown, c.shown) << c.line;
        // Counted in code points: the emoji snippet has 120 of them but 232 UTF-16 units, so
        // size() would wrongly fail it.
        EXPECT_LE(shown.toUcs4().size(), SessionSearch::snippetLength) << c.line;
    }
}

// The snippet knows where its match stands, so the row can keep it in view.
TEST_F(SearchTest, TheHitKnowsWhereItsMatchStandsInTheSnippet) {
    const std::string emoji = "\xf0\x9f\x98\x80";
    // In turn: blanks trimmed at the front, a line of 113 characters that fits whole, one cut on
    // both sides, and one with emoji before the match.
    const std::vector<std::string> lines = {
        "  short needle here",
        std::string(75, 'a') + " needle " + std::string(30, 'c'),
        std::string(300, 'a') + "needle" + std::string(300, 'b'),
        emoji + emoji + " needle " + std::string(200, 'z'),
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        withLines("s" + std::to_string(i), {lines[i]});
    const auto hits = SessionSearch::search(store.displaySessions(), "NEEDLE");
    ASSERT_EQ(hits.size(), lines.size());
    // mid() counts UTF-16 units, so matchStart must too: after two emoji and a blank it is 5, not
    // 3. The text is the line's own "needle", whatever the case of the query.
    for (const SearchHit& hit : hits)
        EXPECT_EQ(hit.snippet.mid(hit.matchStart, hit.matchLength), "needle") << hit.snippet.toStdString();
}

// A snippet wider than its row is cut around the match, not at its end: at
// the start, the middle or the end of a long line, among characters of
// two UTF-16 units or of a letter and its accent, and among wide ones.
TEST(SnippetFit, TheMatchStaysInViewAndInTheMiddleWhereTheTextAllows) {
    // A set point size and a row of 300 pixels; what fits is measured with these metrics, not
    // counted in characters.
    QFont small = QApplication::font();
    small.setPointSizeF(10);
    const QFontMetricsF metrics(small);
    const double width = 300;
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString accented = QString::fromUtf8("e\xcc\x81");
    struct Case {
        const char* what;
        QString before, match, after;
        // Which ends must show an ellipsis, and whether both sides have text enough for the match
        // to stand in the middle.
        bool cutLeft, cutRight, centred;
    };
    // Near the start only five letters precede the match, so they show whole and the rest of the
    // row goes to the right; the match is then not centred.
    const Case cases[] = {
        {"fits whole", "ls ", "needle", " done", false, false, false},
        {"at the start", "", "needle", QString(300, 'b'), false, true, false},
        {"at the end", QString(300, 'a'), "needle", "", true, false, false},
        {"in the middle", QString(200, 'a'), "needle", QString(200, 'b'), true, true, true},
        {"past 75 characters of a short line", QString(76, 'a'), "the quick", QString(40, 'c'), true, true, true},
        {"near the start", QString(5, 'a'), "needle", QString(300, 'b'), false, true, false},
        {"among emoji", emoji.repeated(80), "needle", emoji.repeated(80), true, true, true},
        {"among accented letters", accented.repeated(150), "needle", accented.repeated(150), true, true, true},
        {"among wide letters", QString::fromUtf8("\xe6\xbc\xa2").repeated(100), QString::fromUtf8("\xe9\x87\x9d"),
         QString::fromUtf8("\xe5\xad\x97").repeated(100), true, true, true},
        {"a match wider than the row", "ab ", QString(400, 'm'), " cd", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.before + c.match + c.after;
        // The focus is given as a start and a length in UTF-16 units of the whole text; the result
        // carries its place in the shortened text.
        const SheetRows::Fitted fitted =
            SheetRows::fitAroundFocus(text, c.before.size(), c.match.size(), metrics, width);
        const QString shown = fitted.text;
        // The plain variant must give the same text, so the two cannot drift apart.
        EXPECT_EQ(shown, SheetRows::fitAround(text, c.before.size(), c.match.size(), metrics, width));
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        // The part it marks is the match, as much of it as shows.
        const QString marked = shown.mid(fitted.focusStart, fitted.focusLength);
        EXPECT_FALSE(marked.isEmpty());
        // A prefix is enough here because a match wider than the row shows only its beginning.
        EXPECT_TRUE(c.match.startsWith(marked)) << marked.toStdString();
        // Parts the match of 400 letters from the others, which are at most nine characters long
        // and must be marked whole.
        if (c.match.size() <= 100)
            EXPECT_EQ(marked, c.match);
        EXPECT_EQ(shown.startsWith(ellipsis), c.cutLeft) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(ellipsis), c.cutRight) << shown.toStdString();
        // Never half a character.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // A character beyond the basic plane is a high unit followed by a low one; either
            // without its partner means the cut went through it.
            if (shown[i].isHighSurrogate())
                ASSERT_TRUE(i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) << i;
            if (shown[i].isLowSurrogate())
                ASSERT_TRUE(i > 0 && shown[i - 1].isHighSurrogate()) << i;
        }
        // Steps over the ellipsis to the first character kept after a cut on the left. If that
        // were a combining accent, its letter would have been cut off.
        const QString afterCut = c.cutLeft ? shown.mid(1) : shown;
        EXPECT_NE(afterCut.isEmpty() ? QChar::Other_NotAssigned : afterCut[0].category(), QChar::Mark_NonSpacing);
        if (c.match.size() > 100) {
            EXPECT_TRUE(shown.startsWith(ellipsis + QString(10, 'm'))) << "the match's start shows";
            // The full match does not occur in the shown text, so the search for it below would
            // fail.
            continue;
        }
        const qsizetype at = shown.indexOf(c.match);
        ASSERT_GE(at, 0) << shown.toStdString();
        // On a side that was not cut, the shown text must be the line's own beginning or end, with
        // nothing dropped.
        if (!c.cutLeft)
            EXPECT_TRUE(text.startsWith(shown.left(at)));
        if (!c.cutRight)
            EXPECT_TRUE(text.endsWith(shown.mid(at)));
        if (c.centred) {
            // As much of the line on either side, give or take a character.
            const double left = metrics.horizontalAdvance(shown.left(at));
            const double right = metrics.horizontalAdvance(shown.mid(at + c.match.size()));
            // Two units hold one emoji or one letter with its accent, the smallest piece that can
            // be kept or dropped; the wider side sets the tolerance.
            const double character = std::max(metrics.horizontalAdvance(c.before.right(2)),
                                              metrics.horizontalAdvance(c.after.left(2)));
            // One more pixel allows for rounding in the widths.
            EXPECT_LE(std::abs(left - right), character + 1) << shown.toStdString();
        }
    }
}

TEST_F(SearchTest, NoSessionsMeansNoMatches) {
    EXPECT_TRUE(found("anything").empty());
    EXPECT_EQ(SessionSearch::message("anything", false), "No matches");
}

// The search sheet alone over a window; as the presenter is given the window's address, the window
// is declared first.
struct SearchSheetTest : SearchTest {
    QMainWindow window;
    SheetPresenter sheets{store.window(), &window};

    SearchSheetTest() {
        window.resize(1000, 700);
        sheets.add(WindowSheets::search(store, *config));
        window.show();
    }
    // Null unless the search sheet is the one shown, so field() may be used only after it has
    // opened.
    SearchAllSessions* sheet() { return qobject_cast<SearchAllSessions*>(sheets.shown()); }
    QLineEdit* field() { return sheet()->field(); }
};

TEST_F(SearchSheetTest, TypingSearchesAndReturnFocusesTheBusiestSession) {
    // One matching line in a and two in b: b must come first although a was added first and has
    // the focus.
    withLines("a", {"make: done"});
    withLines("b", {"make all", "make install"});
    store.setFocusedSessionID("a");
    store.window().setOpen(Overlay::search, true);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(field()->placeholderText(), "Search all sessions' output");
    EXPECT_EQ(sheet()->message()->text(), "Type at least 2 characters");
    EXPECT_FALSE(sheet()->message()->isHidden());

    // One character is below the minimum, so there is no row for Return to choose.
    type(field(), "m");
    key(field(), Qt::Key_Return);
    EXPECT_FALSE(store.window().isOpen(Overlay::search));
    EXPECT_EQ(store.focusedSessionID(), "a") << "a short query only closes";

    store.window().setOpen(Overlay::search, true);
    type(field(), "MAKE");
    ASSERT_EQ(sheet()->list()->rows().size(), 2u);
    EXPECT_TRUE(sheet()->message()->isHidden());
    EXPECT_EQ(sheet()->list()->rows()[0].trailing, QString::fromUtf8("2×"));
    // The detail is the first matching line of b, the busier session.
    EXPECT_EQ(sheet()->list()->rows()[0].detail, "make all");
    // The first row is not highlighted, yet Return chooses it all the same.
    EXPECT_FALSE(sheet()->list()->highlightsFirst());
    key(field(), Qt::Key_Return);
    EXPECT_EQ(store.focusedSessionID(), "b");
    EXPECT_FALSE(store.window().isOpen(Overlay::search));

    store.window().setOpen(Overlay::search, true);
    type(field(), "qqq");
    EXPECT_EQ(sheet()->message()->text(), "No matches");
    key(field(), Qt::Key_Escape);
    EXPECT_FALSE(store.window().isOpen(Overlay::search));
}

// Each hit's snippet marks its match: the match is drawn on the selection
// tint, in the primary ink, and nothing else of the row is tinted, also
// where the row shows only the middle of a long line.
TEST_F(SearchSheetTest, EachSnippetMarksItsMatch) {
    withLines("a", {"$ make test"});
    // Long on both sides of the match, so the row has to cut it and the mark must follow the match
    // to its new place.
    withLines("b", {std::string(200, 'x') + " needle-test " + std::string(200, 'y')});
    store.window().setOpen(Overlay::search, true);
    ASSERT_NE(sheet(), nullptr);
    type(field(), "TEST");
    SheetRows* rows = sheet()->list();
    ASSERT_EQ(rows->rows().size(), 2u);
    const QImage image = rows->grab().toImage();
    // Row rectangles are in logical pixels, the image in device pixels; areas are scaled by this
    // ratio before pixels are read.
    const double dpr = image.devicePixelRatio();
    const QColor tint = rows->colors().highlight;
    // Counts the opaque pixels of an area that have the tint's colour, leaving out a second area.
    // With an empty second rectangle nothing is left out.
    const auto tinted = [&](const QRect& area, const QRect& except) {
        int n = 0;
        const QRect px(area.topLeft() * dpr, area.size() * dpr);
        const QRect skip(except.topLeft() * dpr, except.size() * dpr);
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) {
                if (skip.contains(x, y))
                    continue;
                const QColor c = image.pixelColor(x, y);
                // A difference of 2 per channel is let pass, for small rounding in the drawing.
                if (c.alpha() == 255 && std::abs(c.red() - tint.red()) <= 2 && std::abs(c.green() - tint.green()) <= 2 &&
                    std::abs(c.blue() - tint.blue()) <= 2)
                    ++n;
            }
        return n;
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The mark holds the text as the line writes it, in small letters, though the query was
        // typed in capitals.
        EXPECT_EQ(rows->markedDetail(i), "test") << rows->shownDetail(i).toStdString();
        const QRect mark = rows->markedDetailRect(i);
        ASSERT_FALSE(mark.isEmpty());
        // A third is enough, since the letters cover part of the tint with their ink.
        EXPECT_GT(tinted(mark, {}), mark.width() * mark.height() / 3) << "the match is not marked";
        // The whole row without the mark must hold no tinted pixel, which would also catch a tint
        // behind the row itself.
        EXPECT_EQ(tinted(rows->rowRect(i), mark), 0) << "more than the match is marked";
    }
}

TEST_F(SearchSheetTest, Screenshots) {
    // For "test" the web client has three matching lines and the api server two, so the pictures
    // show both counts; notes has none and is left out.
    withLines("a", {"$ make test", "ok 14 tests passed", "$ git status"}).setCustomName("api server");
    withLines("b", {"error: test failed", "2 tests failed", "test summary"}).setCustomName("web client");
    withLines("c", {"nothing"}).setCustomName("notes");
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    for (const char* theme : {"zorvik-dark", "solarized-light"}) {
        config->setThemeID(theme);
        store.window().setOpen(Overlay::search, true);
        ASSERT_NE(sheet(), nullptr);
        // Typed in each round, since the sheet is closed and opened again between the themes.
        type(field(), "test");
        EXPECT_TRUE(sheet()->grab().save(QString::fromStdString((dir / (std::string("search-") + theme + ".png")).string())));
        store.window().setOpen(Overlay::search, false);
    }
}

} // namespace
} // namespace zorvik
