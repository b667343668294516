#include "EventLoop.h"
#include "ManualScheduler.h"
#include "TerminalViewTestSupport.h"
#include "terminalview/FontComparisons.h"
#include "terminalview/GlyphAtlas.h"
#include "terminalview/TerminalFont.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/VtTerminal.h"

#include <QImage>
#include <QRawFont>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

// A screen of the text a session meets: ASCII in four styles, CJK, hangul,
// emoji (enough new glyphs that their fonts are read from their files) and
// a script no installed font has, drawn as Qt's boxes.
QImage drawnScreen(TerminalRenderer& renderer) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 5;
    vt::Terminal terminal(o);
    terminal.setDefaultPalette(renderer.colors().palette);
    terminal.feed("\x1b[?25lplain \x1b[1mbold \x1b[3mbold italic\x1b[22m italic\x1b[0m\r\n"
                  "\u4e2d\u6587\u6f22\u5b57\u9f99\u3072\u3089\u304c\u306a\u30ab\u30bf\u30ab\u30ca\r\n"
                  "\uac00\ub098\ub2e4\ub77c\ub9c8\ubc14\uc0ac\uc544\uc790\ucc28\uce74\r\n"
                  "\U0001F600\U0001F389\U0001F44D\U0001F680\U0001F431\U0001F34E\U0001F308\u2764\uFE0F\r\n"
                  "\u0780\u0781\u0782\u0783\u0784\u0785");
    const CellMetrics& m = renderer.metrics();
    QImage image(QSize(o.cols * m.width, o.rows * m.height), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    renderer.paintRows(p, terminal, 0, o.rows - 1, RenderOverlay{});
    return image;
}

// Views made with one store of comparisons: the first view drawing a font
// at a size compares it with Qt's drawing, a second view at that size
// compares nothing again and draws the same pixels as a view that compared
// for itself; a view zoomed to another size compares that size.
TEST(FontComparisons, ASecondViewComparesNoFontAgain) {
    FontComparisons shared;
    TerminalRenderer first(testFont(16));
    first.shareFontComparisons(shared);
    const QImage screen = drawnScreen(first);
    const std::int64_t made = shared.made();
    EXPECT_GT(made, 0);

    TerminalRenderer second(testFont(16));
    second.shareFontComparisons(shared);
    EXPECT_EQ(drawnScreen(second), screen);
    EXPECT_EQ(shared.made(), made);

    TerminalRenderer alone(testFont(16));
    EXPECT_EQ(drawnScreen(alone), screen);
    EXPECT_EQ(shared.made(), made);

    second.setFont(testFont(20));
    (void)drawnScreen(second);
    EXPECT_GT(shared.made(), made);
}

// A renderer drawing with `shared`, counting in `told` the comparisons it
// waited for that came back.
std::unique_ptr<TerminalRenderer> waiting(FontComparisons& shared, const std::shared_ptr<zorvik::test::ManualScheduler>& clock,
                                          const std::shared_ptr<int>& told) {
    auto renderer = std::make_unique<TerminalRenderer>(testFont(16));
    renderer->shareFontComparisons(shared);
    renderer->compareFontsOn(clock, [told] { ++*told; });
    return renderer;
}

// Comparing off the main thread: views meeting fonts whose comparison has
// not come back draw them as Qt does, which is what a view drawing with
// the findings draws; a second view asking for the same fonts starts no
// comparison of its own; both are told when the findings are back, and
// draw the same from them.
TEST(FontComparisons, FontsBeingComparedAreDrawnAsQtDrawsThemAndComparedOnceForAllViews) {
    TerminalRenderer finished(testFont(16));
    const QImage expected = drawnScreen(finished);

    auto clock = std::make_shared<zorvik::test::ManualScheduler>();
    clock->holdWork(true);
    FontComparisons shared(clock);
    auto toldFirst = std::make_shared<int>(0), toldSecond = std::make_shared<int>(0);
    auto first = waiting(shared, clock, toldFirst);
    EXPECT_EQ(drawnScreen(*first), expected);
    const std::int64_t made = shared.made();
    const std::size_t running = shared.running();
    // The terminal's font and the CJK, hangul and emoji fallbacks.
    EXPECT_GE(running, 3u);
    EXPECT_EQ(clock->unfinishedWork(), running);
    // Drawn again while they run: nothing more is started.
    EXPECT_EQ(drawnScreen(*first), expected);
    EXPECT_EQ(shared.made(), made);

    auto second = waiting(shared, clock, toldSecond);
    EXPECT_EQ(drawnScreen(*second), expected);
    EXPECT_EQ(shared.made(), made);
    EXPECT_EQ(clock->unfinishedWork(), running);
    EXPECT_EQ(*toldFirst + *toldSecond, 0);

    clock->holdWork(false);
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(shared.running(), 0u);
    EXPECT_GE(*toldFirst, 1);
    EXPECT_GE(*toldSecond, 1);
    EXPECT_EQ(drawnScreen(*first), expected);
    EXPECT_EQ(drawnScreen(*second), expected);
    EXPECT_EQ(shared.made(), made);
}

// What a comparing thread finds with its own copy of a font is what the
// font the view holds finds: the same fonts are read from their files and
// drawn from masks, for styles Qt makes itself and sizes in fractions of a
// pixel too.
TEST(FontComparisons, AComparisonOffTheMainThreadFindsWhatOneOnItFinds) {
    struct Case {
        const char* family;
        bool bold;
        bool italic;
        bool colour;
        char32_t cp;
        qreal points;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", false, false, false, U'g', 12},
        {"DejaVu Sans Mono", true, true, false, U'g', 13},
        {"Droid Sans Fallback", false, false, false, U'\u9f99', 13},
        {"Droid Sans Fallback", true, false, false, U'\u9f99', 12},
        {"Droid Sans Fallback", false, true, false, U'\uac00', 10.5},
        {"Noto Color Emoji", false, false, true, U'\U0001F389', 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : "") + " at " +
                     std::to_string(c.points) + " pt");
        QFont font(c.family);
        font.setPointSizeF(c.points);
        font.setBold(c.bold);
        font.setItalic(c.italic);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        const quint32 glyph = glyphIndexOf(raw, c.cp);
        ASSERT_NE(glyph, 0u);

        FontComparisons here;
        SharedGlyphs hereGlyphs;
        GlyphAtlas atHere(here, hereGlyphs);
        FontFileGlyphs filesHere(here);

        auto clock = std::make_shared<zorvik::test::ManualScheduler>();
        clock->holdWork(true);
        FontComparisons elsewhere(clock);
        SharedGlyphs elsewhereGlyphs;
        int told = 0;
        GlyphAtlas atElsewhere(elsewhere, elsewhereGlyphs, [&told] { ++told; });
        FontFileGlyphs filesElsewhere(elsewhere, [&told] { ++told; });

        // Asked while running: left to Qt.
        EXPECT_FALSE(filesElsewhere.glyph(0, glyph, raw, c.colour).has_value());
        EXPECT_FALSE(filesElsewhere.reads(0));
        clock->holdWork(false);
        clock->advance(std::chrono::milliseconds(0));
        EXPECT_GE(told, 1);
        EXPECT_EQ(elsewhere.running(), 0u);

        for (const bool onWidget : {false, true})
            EXPECT_EQ(atElsewhere.drawnAsMasks(0, raw, c.colour, onWidget), atHere.drawnAsMasks(0, raw, c.colour, onWidget));
        const auto read = filesElsewhere.glyph(0, glyph, raw, c.colour);
        const auto readHere = filesHere.glyph(0, glyph, raw, c.colour);
        EXPECT_EQ(filesElsewhere.reads(0), filesHere.reads(0));
        ASSERT_EQ(read.has_value(), readHere.has_value());
        if (read) {
            EXPECT_EQ(read->image, readHere->image);
            EXPECT_EQ(read->topLeft, readHere->topLeft);
        }
        EXPECT_EQ(elsewhere.made(), here.made());
    }
}

// Comparisons asked for on the event loop run one after another on one
// thread the store keeps, not each on a thread started for it: starting a
// thread costs the asking (painting) thread up to a millisecond, and a
// screen of new text asks for several fonts at once.
TEST(FontComparisons, ComparisonsRunOneAfterAnotherOnOneThread) {
    FontComparisons comparisons(Scheduler::eventLoop());
    struct Seen {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        int running = 0;
        bool overlapped = false;
    };
    auto seen = std::make_shared<Seen>();
    const FontComparisons::Compare<FontFileReading> compare = [seen](const QRawFont&) {
        {
            const std::lock_guard lock(seen->mutex);
            seen->overlapped = seen->overlapped || ++seen->running > 1;
            seen->threads.insert(std::this_thread::get_id());
        }
        std::this_thread::yield();
        const std::lock_guard lock(seen->mutex);
        --seen->running;
        return FontFileReading{};
    };
    std::vector<QRawFont> fonts;
    for (int size = 11; size <= 16; ++size)
        fonts.push_back(QRawFont::fromFont(testFont(size)));
    std::vector<Scheduler::Ticket> waits(fonts.size());
    std::size_t told = 0;
    for (std::size_t i = 0; i < fonts.size(); ++i)
        EXPECT_EQ(comparisons.reading(fonts[i], false, compare, waits[i], [&told] { ++told; }), nullptr);
    ASSERT_TRUE(zorvik::test::spinUntil([&] { return told == fonts.size(); }));
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->threads.size(), 1u);
    EXPECT_FALSE(seen->overlapped);
    EXPECT_EQ(seen->threads.count(std::this_thread::get_id()), 0u);
}

// A view gone while the comparisons it waits for run is not called back;
// what they found is kept all the same, and a view made next compares
// nothing again. A renderer keeping its own comparisons may go too.
TEST(FontComparisons, AViewGoneWhileItsComparisonsRunIsNotCalledBack) {
    TerminalRenderer finished(testFont(16));
    const QImage expected = drawnScreen(finished);

    auto clock = std::make_shared<zorvik::test::ManualScheduler>();
    clock->holdWork(true);
    FontComparisons shared(clock);
    auto told = std::make_shared<int>(0);
    auto gone = waiting(shared, clock, told);
    (void)drawnScreen(*gone);
    auto own = std::make_unique<TerminalRenderer>(testFont(16));
    own->compareFontsOn(clock, [told] { ++*told; });
    (void)drawnScreen(*own);
    const std::int64_t made = shared.made();
    ASSERT_GT(shared.running(), 0u);
    gone.reset();
    own.reset();

    clock->holdWork(false);
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(clock->unfinishedWork(), 0u);
    EXPECT_EQ(*told, 0);
    EXPECT_EQ(shared.running(), 0u);

    auto next = waiting(shared, clock, told);
    EXPECT_EQ(drawnScreen(*next), expected);
    EXPECT_EQ(shared.made(), made);
    EXPECT_EQ(shared.running(), 0u);
    EXPECT_EQ(*told, 0);
}

// Through the view: a window meeting new fonts shows what a view whose
// fonts were compared already shows, before and after its comparisons
// come back, and paints again once they are.
TEST(FontComparisons, AViewShowsTheSamePixelsBeforeAndAfterItsComparisonsComeBack) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 5;
    const std::string text = "\x1b[?25lplain \x1b[1mbold\x1b[0m\r\n\u4e2d\u6587\u6f22\u5b57\u9f99\r\n"
                             "\uac00\ub098\ub2e4\r\n\U0001F600\U0001F389\U0001F44D";
    FontComparisons compared;
    auto grabOf = [&](TerminalView& view) {
        view.setCaretFollowsFocus(false);
        view.feed(text);
        view.resize(view.optimalSize(o.cols, o.rows));
        view.show();
        EXPECT_TRUE(zorvik::test::spinUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
        return view.grab().toImage();
    };
    TerminalView reference(testFont(16), o);
    reference.shareFontComparisons(compared);
    const QImage expected = grabOf(reference);
    ASSERT_GT(compared.made(), 0);

    auto clock = std::make_shared<zorvik::test::ManualScheduler>();
    clock->holdWork(true);
    TerminalView view(testFont(16), o);
    view.setScheduler(clock);
    EXPECT_EQ(grabOf(view), expected);
    EXPECT_GT(clock->unfinishedWork(), 0u);

    clock->holdWork(false);
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(clock->unfinishedWork(), 0u);
    // The repaint asked for comes within a frame.
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(view.grab().toImage(), expected);
}

} // namespace
