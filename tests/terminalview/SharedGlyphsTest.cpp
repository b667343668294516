#include "EventLoop.h"
#include "ManualScheduler.h"
#include "TerminalViewTestSupport.h"
#include "terminalview/FontComparisons.h"
#include "terminalview/SharedGlyphs.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/VtTerminal.h"
#include "vt/Unicode.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

// A screen of what sessions show: ASCII in two styles, CJK, hangul and
// colour emoji, enough new glyphs that the fallback fonts are read from
// their files.
const char* const kScreen = "\x1b[?25lplain text \x1b[1mbold\x1b[0m $ ls -la\r\n"
                            "\u4e2d\u6587\u6f22\u5b57\u9f99\u3072\u3089\u304c\u306a\u30ab\u30bf\u30ab\u30ca\r\n"
                            "\uac00\ub098\ub2e4\ub77c\ub9c8\ubc14\uc0ac\uc544\uc790\ucc28\uce74\ud0c0\r\n"
                            "\U0001F600\U0001F389\U0001F44D\U0001F680\U0001F431\U0001F34E\U0001F308\u2764\uFE0F";

// `renderer` drawing `text` on a 40x4 grid at `scale` device pixels per pixel.
QImage drawn(TerminalRenderer& renderer, const std::string& text, int scale = 1) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 4;
    vt::Terminal terminal(o);
    terminal.setDefaultPalette(renderer.colors().palette);
    terminal.feed(text);
    const CellMetrics& m = renderer.metrics();
    QImage image(QSize(o.cols * m.width, o.rows * m.height) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    renderer.paintRows(p, terminal, 0, o.rows - 1, RenderOverlay{});
    p.end();
    return image;
}

// A renderer drawing with the shared comparisons and glyph images.
std::unique_ptr<TerminalRenderer> sharing(FontComparisons& comparisons, SharedGlyphs& glyphs, int pixelSize = 16) {
    auto renderer = std::make_unique<TerminalRenderer>(testFont(pixelSize));
    renderer->shareFontComparisons(comparisons);
    renderer->shareGlyphs(glyphs);
    return renderer;
}

// A glyph kept from coverage bytes and from the same coverage as
// premultiplied words: both ink the same box, found however the ink lies
// (a single pixel at an edge or a corner, rows blank between inked ones,
// nothing at all), and read back the same bytes, each row padded with
// zeros to its stride.
TEST(GlyphFace, CoverageBytesAndWordsKeepTheSameInkAndPixels) {
    std::mt19937 rng(11);
    const std::vector<std::vector<QPoint>> shapes = {
        {}, {{0, 0}}, {{12, 0}}, {{0, 9}}, {{12, 9}}, {{5, 2}, {5, 7}}, {{1, 4}, {11, 4}}};
    for (std::size_t i = 0; i < shapes.size() + 20; ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        QImage coverage(13, 10, QImage::Format_Alpha8);
        coverage.fill(0);
        if (i < shapes.size()) {
            for (const QPoint& at : shapes[i])
                coverage.scanLine(at.y())[at.x()] = uchar(1 + rng() % 255);
        } else {
            for (int n = int(rng() % 12); n > 0; --n)
                coverage.scanLine(int(rng() % 10))[rng() % 13] = uchar(1 + rng() % 255);
        }
        QImage words(coverage.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < coverage.height(); ++y)
            for (int x = 0; x < coverage.width(); ++x) {
                const int a = coverage.constScanLine(y)[x];
                reinterpret_cast<QRgb*>(words.scanLine(y))[x] = qRgba(a, a, a, a);
            }
        EXPECT_EQ(inkedBox(coverage), inkedBox(words));
        GlyphFace face;
        const AtlasGlyph fromBytes = face.keep(1, coverage, QPoint(-3, -8), false);
        const AtlasGlyph fromWords = face.keep(2, words, QPoint(-3, -8), false);
        ASSERT_EQ(fromBytes.ink, fromWords.ink);
        ASSERT_EQ(fromBytes.stride, fromWords.stride);
        const QRect box = inkedBox(coverage);
        for (int y = 0; y < fromBytes.ink.height(); ++y)
            for (int x = 0; x < fromBytes.stride; ++x) {
                const std::size_t at = std::size_t(y * fromBytes.stride + x);
                const int expected = x < box.width() ? coverage.constScanLine(box.top() + y)[box.left() + x] : 0;
                EXPECT_EQ(fromBytes.pixels[at], expected) << x << "," << y;
                EXPECT_EQ(fromWords.pixels[at], expected) << x << "," << y;
            }
    }
}

// Two views of one font and size: the second rasterises nothing, its
// glyphs are the first one's images (no more memory held), and it draws
// the same pixels as a view keeping its own.
TEST(SharedGlyphs, TwoViewsOfOneFontAndSizeRasteriseEachGlyphOnce) {
    FontComparisons comparisons;
    SharedGlyphs glyphs;
    auto first = sharing(comparisons, glyphs);
    const QImage screen = drawn(*first, kScreen);
    ASSERT_GT(first->glyphsRasterised(), 20);
    const std::size_t faces = glyphs.facesHeld(), bytes = glyphs.bytesHeld();
    EXPECT_GE(faces, 3u);  // the terminal's font, the CJK and the emoji fallbacks
    EXPECT_GT(bytes, 0u);

    auto second = sharing(comparisons, glyphs);
    EXPECT_EQ(drawn(*second, kScreen), screen);
    EXPECT_EQ(second->glyphsRasterised(), 0);
    EXPECT_EQ(glyphs.facesHeld(), faces);
    EXPECT_EQ(glyphs.bytesHeld(), bytes);

    TerminalRenderer alone(testFont(16));
    EXPECT_EQ(drawn(alone, kScreen), screen);
    EXPECT_GT(alone.glyphsRasterised(), 20);
    EXPECT_EQ(glyphs.facesHeld(), faces);  // its images are its own
}

// A view of another size, or drawing at another device scale, rasterises
// its own images: a glyph's pixels differ with both.
TEST(SharedGlyphs, AnotherSizeOrScaleHasImagesOfItsOwn) {
    FontComparisons comparisons;
    SharedGlyphs glyphs;
    auto first = sharing(comparisons, glyphs);
    (void)drawn(*first, kScreen);
    const std::size_t faces = glyphs.facesHeld();

    struct Case {
        const char* name;
        int pixelSize;
        int scale;
    };
    for (const Case& c : {Case{"larger font", 20, 1}, Case{"twice the device pixels", 16, 2}}) {
        SCOPED_TRACE(c.name);
        auto other = sharing(comparisons, glyphs, c.pixelSize);
        const QImage image = drawn(*other, kScreen, c.scale);
        EXPECT_GT(other->glyphsRasterised(), 20);
        EXPECT_GE(glyphs.facesHeld(), 2 * faces - 1);
        // Drawn as a view of its own draws it.
        TerminalRenderer alone(testFont(c.pixelSize));
        EXPECT_EQ(drawn(alone, kScreen, c.scale), image);
        other.reset();
        EXPECT_EQ(glyphs.facesHeld(), faces);
    }
    // The first view's images are untouched by the others coming and going.
    EXPECT_EQ(drawn(*first, kScreen), drawn(*sharing(comparisons, glyphs), kScreen));
}

// A view freed, or letting go of its images, leaves the images another
// view holds: that view draws on without rasterising anything again, and
// once no view holds a face it is freed.
TEST(SharedGlyphs, FreeingOneViewLeavesTheOthersGlyphs) {
    FontComparisons comparisons;
    SharedGlyphs glyphs;
    auto first = sharing(comparisons, glyphs);
    auto second = sharing(comparisons, glyphs);
    const QImage screen = drawn(*first, kScreen);
    EXPECT_EQ(drawn(*second, kScreen), screen);
    const std::size_t bytes = glyphs.bytesHeld();

    first.reset();
    EXPECT_EQ(glyphs.bytesHeld(), bytes);
    const std::int64_t before = second->glyphsRasterised();
    EXPECT_EQ(drawn(*second, kScreen), screen);
    EXPECT_EQ(second->glyphsRasterised(), before);

    auto third = sharing(comparisons, glyphs);
    (void)drawn(*third, "only ASCII here");
    second->releaseGlyphs();
    // The terminal's own font stays for the third view; the fallbacks go.
    EXPECT_EQ(glyphs.facesHeld(), 1u);
    EXPECT_LT(glyphs.bytesHeld(), bytes);
    third.reset();
    EXPECT_EQ(glyphs.facesHeld(), 0u);
    EXPECT_EQ(glyphs.bytesHeld(), 0u);

    // Drawn again from nothing, the same pixels.
    EXPECT_EQ(drawn(*second, kScreen), screen);
    EXPECT_GT(second->glyphsRasterised(), before);
}

// Sessions as the window shows them: views in a stack, one shown. A view
// hidden by another being shown lets go of its images, and what it alone
// held is freed; shown again, it draws its screen as before. The window's
// grabs are written to ZORVIK_TEST_SCREENSHOTS when set, to look at.
TEST(SharedGlyphs, AHiddenViewReleasesItsOwnGlyphsAndDrawsThemAgainWhenShown) {
    FontComparisons comparisons;
    SharedGlyphs glyphs;
    QStackedWidget window;
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 4;
    auto view = [&](const std::string& text) {
        auto* v = new TerminalView(testFont(16), o);
        v->shareFontComparisons(comparisons);
        v->shareGlyphs(glyphs);
        v->setCaretFollowsFocus(false);
        v->feed(text);
        window.addWidget(v);
        return v;
    };
    TerminalView* wide = view(kScreen);
    TerminalView* plain = view("\x1b[?25lonly ASCII here");
    window.resize(wide->optimalSize(o.cols, o.rows));
    window.setCurrentWidget(wide);
    window.show();
    ASSERT_TRUE(zorvik::test::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QImage shown = window.grab().toImage();
    const std::size_t wideBytes = glyphs.bytesHeld();
    ASSERT_GE(glyphs.facesHeld(), 3u);

    window.setCurrentWidget(plain);
    EXPECT_FALSE(wide->isVisible());
    const QImage other = window.grab().toImage();
    // Only the terminal's own font is left, which the shown view holds.
    EXPECT_EQ(glyphs.facesHeld(), 1u);
    EXPECT_LT(glyphs.bytesHeld(), wideBytes);

    window.setCurrentWidget(wide);
    const QImage again = window.grab().toImage();
    EXPECT_EQ(again, shown);
    EXPECT_NE(again, other);
    EXPECT_GE(glyphs.facesHeld(), 3u);
    if (const char* dir = std::getenv("ZORVIK_TEST_SCREENSHOTS")) {
        shown.save(QDir(dir).filePath("shared-glyphs-shown.png"));
        other.save(QDir(dir).filePath("shared-glyphs-other.png"));
        again.save(QDir(dir).filePath("shared-glyphs-shown-again.png"));
    }

}

// Screens of text the renderer never drew, each cell's most likely new:
// wide ideographs and syllables, letters carrying two combining marks,
// colour pictographs. The cursor is hidden.
std::string newScreen(const char* kind, std::mt19937& rng, int cells) {
    std::string s = "\x1b[?25l\x1b[H";
    const std::string k = kind;
    for (int i = 0; i < cells; ++i) {
        if (k == "wide") {
            vt::Unicode::appendUtf8(s, rng() % 2 ? char32_t(0x4E00 + rng() % 20000) : char32_t(0xAC00 + rng() % 11000));
            ++i;
        } else if (k == "clusters") {
            s += char('a' + rng() % 26);
            vt::Unicode::appendUtf8(s, char32_t(0x300 + rng() % 112));
            vt::Unicode::appendUtf8(s, char32_t(0x300 + rng() % 112));
        } else {
            vt::Unicode::appendUtf8(s, char32_t(0x1F600 + rng() % 80));
            ++i;
        }
    }
    return s;
}

// A renderer and the terminal it draws, cols x rows in the renderer's
// colours, after a view's first frame: a line of plain text painted into
// `image` at `scale` device pixels per pixel, which puts the rows together
// from the atlas at that scale. The cursor is hidden.
struct FirstFrame {
    FirstFrame(int cols, int rows, int scale = 1) : options{cols, rows}, terminal(options) {
        terminal.setDefaultPalette(renderer.colors().palette);
        const CellMetrics& m = renderer.metrics();
        image = QImage(QSize(cols * m.width, rows * m.height) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        terminal.feed("\x1b[?25lplain text");
        QPainter p(&image);
        renderer.paintRows(p, terminal, 0, rows - 1, RenderOverlay{});
    }
    vt::TerminalOptions options;
    TerminalRenderer renderer{testFont(16)};
    vt::Terminal terminal;
    QImage image;
};

// What a single paint of the whole screen draws once `screen` followed the
// plain first text: what the sliced frames must come to.
QImage paintedWhole(const vt::TerminalOptions& options, const std::string& screen, QSize size, int scale = 1) {
    TerminalRenderer whole(testFont(16));
    vt::Terminal same(options);
    same.setDefaultPalette(whole.colors().palette);
    same.feed("\x1b[?25lplain text" + screen);
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(scale);
    QPainter p(&expected);
    whole.paintRows(p, same, 0, options.rows - 1, RenderOverlay{});
    return expected;
}

// A slice's clock, each reading of which finds a millisecond passed, that
// notes how far into the slice each font was met: how far its last reading
// before `comparisons` made one more comparison (a font met asks for how
// Qt draws it and how its file is read) had come, and whether `renderer`
// had shaped text in that slice by then.
class MeetingClock final : public zorvik::test::ManualRuns {
public:
    struct Meeting {
        int slice = 0;  // counted from 1
        std::int64_t ms = 0;
        bool shapedBefore = false;
    };
    MeetingClock(const FontComparisons& comparisons, const TerminalRenderer& renderer)
        : comparisons_(comparisons), renderer_(renderer) {}

    // A slice starts with the next reading; the meetings of the one before
    // are noted.
    void startSlice() {
        note();
        sliceStart_.reset();
        ++slice_;
    }
    std::vector<Meeting> meetings() {
        note();
        return meetings_;
    }

    WallTime now() const override {
        const_cast<MeetingClock*>(this)->note();
        manual_->setNow(manual_->now() + std::chrono::milliseconds(1));
        if (!sliceStart_) {
            sliceStart_ = manual_->now();
            shapedAtStart_ = renderer_.fallbackStats().shaped;
        }
        last_ = manual_->now();
        shapedAtLast_ = renderer_.fallbackStats().shaped;
        return manual_->now();
    }
private:
    void note() {
        if (comparisons_.made() == made_) return;
        made_ = comparisons_.made();
        if (sliceStart_)
            meetings_.push_back({slice_, std::chrono::duration_cast<std::chrono::milliseconds>(last_ - *sliceStart_).count(),
                                 shapedAtLast_ != shapedAtStart_});
    }

    const FontComparisons& comparisons_;
    const TerminalRenderer& renderer_;
    std::int64_t made_ = 0;
    int slice_ = 0;
    std::vector<Meeting> meetings_;
    mutable std::optional<WallTime> sliceStart_;
    mutable std::int64_t shapedAtStart_ = 0, shapedAtLast_ = 0;
    mutable WallTime last_;
};

} // namespace

// Slices of text never met before, on a clock each reading of which finds
// a text's (or a batch of images') cost passed: each slice stops once its
// budget is spent, a text past it at most; a row that slices starting at
// it left unfinished kUnfinishedCalls times gets one budget more on each
// slice after, so that it is finished in the end even when every text
// costs more than a whole budget (a font opened for the first time) and
// output replaces the row's text between slices.
TEST(GlyphsMadeAhead, ASliceStopsAfterItsBudgetAndARowLeftUnfinishedGetsMore) {
    using std::chrono::milliseconds;
    const milliseconds budget(6);
    const int cols = 40, rows = 4;
    for (const milliseconds textCost : {milliseconds(1), milliseconds(10)}) {
        SCOPED_TRACE("each text costs " + std::to_string(textCost.count()) + " ms");
        FirstFrame frame(cols, rows);
        TerminalRenderer& renderer = frame.renderer;
        vt::Terminal& terminal = frame.terminal;
        std::mt19937 rng(int(textCost.count()));
        terminal.feed(newScreen("wide", rng, cols * rows));
        const int texts = cols / 2 * rows;
        zorvik::test::ReadingClock clock;
        clock.readingCost = textCost;
        int slices = 0, unfinished = 0, tries = 0;
        for (int start = 0; start < rows && slices < 4 * texts; ++slices) {
            const qint64 before = clock.peekMs();
            const int ready = renderer.prepareRows(terminal, start, rows - 1, clock, budget);
            const qint64 spent = clock.peekMs() - before;
            ASSERT_GE(ready, start - 1);
            // The budgets this slice had: one more for each try past the first few.
            const int budgets = std::max(1, tries - TerminalRenderer::kUnfinishedCalls + 2);
            // The reading that starts the slice, and the one after the text past its budget.
            EXPECT_LE(spent, budgets * budget.count() + 2 * textCost.count()) << "slice " << slices;
            tries = ready < start ? tries + 1 : 0;
            unfinished += ready < start;
            start = ready + 1;
            // Output meanwhile: the row waiting holds text never met again.
            if (tries > 0) terminal.feed(newScreen("wide", rng, cols * rows));
        }
        EXPECT_LT(slices, 4 * texts) << "every row is made ready, " << unfinished << " slices left one unfinished";
        EXPECT_GT(unfinished, 0) << "rows of twenty new texts take more than one slice";
    }
}

// A font the atlas meets for the first time (how Qt draws it is found and
// its comparison made, milliseconds on the painting thread) is met by a
// slice that has shaped nothing yet or has room left in its budget for it,
// never by one that spent its budget shaping first.
TEST(GlyphsMadeAhead, AFontIsMetBySliceWithRoomLeftForIt) {
    using std::chrono::milliseconds;
    const milliseconds budget(6);
    const int cols = 40, rows = 4;
    FirstFrame frame(cols, rows);
    FontComparisons comparisons;  // compared at once, on the calling thread
    frame.renderer.shareFontComparisons(comparisons);
    // A few new texts a row, from a CJK font, the emoji font and others.
    frame.terminal.feed("\x1b[H\u6f22\u5b57\u4e2d\U0001F600\r\n\uac00\ub098\U0001F389\u2603\r\n"
                        "\u9f99\u3072\u2764\uFE0F\U0001F44D\r\n\u2602\u2614\u3089\uc0ac");
    MeetingClock clock(comparisons, frame.renderer);
    const int cap = 100;
    int slices = 0, tries = 0;
    std::vector<std::int64_t> budgets{0};  // each slice's, from slice 1
    for (int start = 0; start < rows && slices < cap; ++slices) {
        clock.startSlice();
        // One budget more for each try past the first few (a row left unfinished).
        budgets.push_back(std::max(1, tries - TerminalRenderer::kUnfinishedCalls + 2) * budget.count());
        const int ready = frame.renderer.prepareRows(frame.terminal, start, rows - 1, clock, budget);
        ASSERT_GE(ready, start - 1);
        tries = ready < start ? tries + 1 : 0;
        start = ready + 1;
    }
    EXPECT_LT(slices, cap) << "every row is made ready";
    const std::vector<MeetingClock::Meeting> meetings = clock.meetings();
    EXPECT_FALSE(meetings.empty());
    const std::int64_t met = std::chrono::ceil<milliseconds>(TerminalRenderer::kFontMet).count();
    for (const MeetingClock::Meeting& m : meetings)
        EXPECT_TRUE(!m.shapedBefore || m.ms + met <= budgets[std::size_t(m.slice)])
            << "a font met " << m.ms << " ms into slice " << m.slice << " of " << budgets[std::size_t(m.slice)]
            << " ms, after shaping text";
}

// The first cluster of its kind (its style, or emoji presentation, and
// script), whose text layout opens that script's fallback fonts and shaping
// tables, starts a slice of its own instead of ending one already spent on
// other text; clusters of kinds laid out before do not.
TEST(GlyphsMadeAhead, TheFirstClusterOfItsKindStartsASliceOfItsOwn) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 2;
    TerminalRenderer renderer(testFont(16));
    vt::Terminal terminal(o);
    terminal.setDefaultPalette(renderer.colors().palette);
    // Row 0: new wide characters, then an emoji and a letter with a mark;
    // row 1: other clusters of the same kinds.
    terminal.feed("\x1b[?25l\u6f22\u5b57\u304b\u306a\U0001F44D\U0001F3FD e\u0301\r\n"
                  "\u4e00\U0001F44E\U0001F3FB o\u0302");
    zorvik::test::ManualScheduler clock;  // standing still: no budget is ever spent
    const auto budget = std::chrono::seconds(1);
    std::vector<std::int64_t> laidOut;
    int start = 0;
    for (int calls = 0; start < o.rows && calls < 10; ++calls) {
        const std::int64_t before = renderer.fallbackStats().laidOut;
        start = renderer.prepareRows(terminal, start, o.rows - 1, clock, budget) + 1;
        laidOut.push_back(renderer.fallbackStats().laidOut - before);
    }
    EXPECT_EQ(start, o.rows);
    // The characters alone; the emoji with what follows it up to the
    // letter with its mark; that and the rest of the screen.
    EXPECT_EQ(laidOut, (std::vector<std::int64_t>{0, 1, 3}));
}

// A slice that spent its budget shaping text (or opening its fonts) asks
// for no glyph image after it: asking may open and compare fonts and reads
// a batch of images whatever the budget says. The images of the rows it
// shaped are made by the slices after, which find the text shaped.
TEST(GlyphsMadeAhead, ASliceSpentShapingLeavesTheImagesToTheNext) {
    const int cols = 40, rows = 4;
    for (const char* kind : {"wide", "emoji"}) {
        SCOPED_TRACE(kind);
        FirstFrame frame(cols, rows);
        TerminalRenderer& renderer = frame.renderer;
        std::mt19937 rng(int(std::string(kind).size()) + 11);
        frame.terminal.feed(newScreen(kind, rng, cols * rows));
        zorvik::test::ManualScheduler clock;  // standing still, and no time to spend
        const int cap = 8 * cols * rows;
        int slices = 0, both = 0, shaping = 0;
        for (int start = 0; start < rows && slices < cap; ++slices) {
            const std::int64_t shaped = renderer.fallbackStats().shaped, made = renderer.glyphsRasterised();
            const int ready = renderer.prepareRows(frame.terminal, start, rows - 1, clock, std::chrono::nanoseconds(0));
            ASSERT_GE(ready, start - 1);
            const bool shapedSome = renderer.fallbackStats().shaped != shaped;
            shaping += shapedSome;
            both += shapedSome && renderer.glyphsRasterised() != made;
            start = ready + 1;
        }
        EXPECT_LT(slices, cap) << "every row is made ready";
        EXPECT_GT(shaping, rows) << "new text takes several slices";
        EXPECT_EQ(both, 0) << "slices that made images after spending their budget shaping";
    }
}

// Text shaped ahead of a paint, a text at a time as the clock allows, has
// its glyph images made with it: painting the rows made ready rasterises
// nothing more, and the screen painted so, slice after slice, is what a
// renderer painting it at once draws, at one and two device pixels per
// pixel.
TEST(GlyphsMadeAhead, RowsMadeReadyPaintWithoutRasterisingAndDrawWhatAWholePaintDraws) {
    struct Case {
        const char* kind;
        int scale;
    };
    const int cols = 40, rows = 6;
    for (const Case& c : {Case{"wide", 1}, Case{"wide", 2}, Case{"clusters", 1}, Case{"emoji", 1}}) {
        SCOPED_TRACE(std::string(c.kind) + " at scale " + std::to_string(c.scale));
        FirstFrame frame(cols, rows, c.scale);
        TerminalRenderer& renderer = frame.renderer;
        vt::Terminal& terminal = frame.terminal;
        QImage& image = frame.image;
        std::mt19937 rng(c.scale * 31 + int(std::string(c.kind).size()));
        const std::string screen = newScreen(c.kind, rng, cols * rows);
        terminal.feed(screen);
        // A clock that stands still, and no time to spend: each slice
        // makes one text (or glyph image) more ready.
        zorvik::test::ManualScheduler clock;
        const int cap = 4 * cols * rows;
        int slices = 0;
        for (int start = 0; start < rows && slices < cap; ++slices) {
            const int ready = renderer.prepareRows(terminal, start, rows - 1, clock, std::chrono::nanoseconds(0));
            ASSERT_GE(ready, start - 1);
            if (ready < start) continue;
            const std::int64_t before = renderer.glyphsRasterised();
            QPainter p(&image);
            renderer.paintRows(p, terminal, start, ready, RenderOverlay{});
            p.end();
            EXPECT_EQ(renderer.glyphsRasterised(), before) << "rows " << start << " to " << ready;
            start = ready + 1;
        }
        EXPECT_LT(slices, cap) << "every row is made ready";
        EXPECT_GT(slices, rows) << "a row of new text takes several slices";
        EXPECT_GT(renderer.glyphsRasterised(), rows);

        EXPECT_EQ(image, paintedWhole(frame.options, screen, image.size(), c.scale));
    }
}

// Given a scheduler to read glyph images on, a frame's slices read none of
// them on the painting thread: the rows wait while their images are read
// off it, the slice goes on shaping the rows after meanwhile, and once the
// readings are back the rows are ready, paint without making an image and
// draw what a whole paint draws.
TEST(GlyphsMadeAhead, ImagesAreReadOffThePaintingThreadWhileTheRowsWait) {
    const int cols = 40, rows = 6;
    for (const char* kind : {"wide", "emoji"}) {
        SCOPED_TRACE(kind);
        FirstFrame frame(cols, rows);
        TerminalRenderer& renderer = frame.renderer;
        auto reading = std::make_shared<zorvik::test::ManualScheduler>();
        int landed = 0;
        renderer.readGlyphsOn(reading, [&] { ++landed; });
        std::mt19937 rng(int(std::string(kind).size()));
        const std::string screen = newScreen(kind, rng, cols * rows);
        frame.terminal.feed(screen);
        zorvik::test::ManualScheduler clock;  // standing still: the budget is never spent
        const auto budget = std::chrono::seconds(1);
        const std::size_t readsBefore = FontFileGlyphs::readsOnThisThread();
        EXPECT_EQ(renderer.prepareRows(frame.terminal, 0, rows - 1, clock, budget), -1) << "the top row waits";
        EXPECT_TRUE(renderer.readingGlyphs());
        EXPECT_EQ(renderer.fallbackStats().hits + renderer.fallbackStats().shaped, cols / 2 * rows)
            << "every row was shaped while the images are read";
        reading->advance(std::chrono::milliseconds(0));
        EXPECT_GT(landed, 0);
        EXPECT_FALSE(renderer.readingGlyphs());
        EXPECT_EQ(renderer.prepareRows(frame.terminal, 0, rows - 1, clock, budget), rows - 1);
        EXPECT_EQ(FontFileGlyphs::readsOnThisThread(), readsBefore) << "images read on the painting thread";
        const std::int64_t before = renderer.glyphsRasterised();
        QPainter p(&frame.image);
        renderer.paintRows(p, frame.terminal, 0, rows - 1, RenderOverlay{});
        p.end();
        EXPECT_EQ(renderer.glyphsRasterised(), before);
        EXPECT_EQ(FontFileGlyphs::readsOnThisThread(), readsBefore);

        EXPECT_EQ(frame.image, paintedWhole(frame.options, screen, frame.image.size()));
    }
}

// Fonts compared off the painting thread: a frame's slices draw no glyph
// of a font whose comparison is not back (Qt's first drawings of a font's
// glyphs cost milliseconds each, an emoji's most), however many frames
// come meanwhile; its rows wait for the finding, and once it and then the images read are back the rows are
// ready, paint without making an image and draw what a whole paint draws.
TEST(GlyphsMadeAhead, GlyphsOfAFontBeingComparedWaitForTheFinding) {
    const int cols = 40, rows = 4;
    for (const char* kind : {"wide", "emoji"}) {
        SCOPED_TRACE(kind);
        FirstFrame frame(cols, rows);
        TerminalRenderer& renderer = frame.renderer;
        auto comparing = std::make_shared<zorvik::test::ManualScheduler>();
        comparing->holdWork(true);
        int compared = 0;
        renderer.compareFontsOn(comparing, [&] { ++compared; });
        auto reading = std::make_shared<zorvik::test::ManualScheduler>();
        renderer.readGlyphsOn(reading, [] {});
        std::mt19937 rng(int(std::string(kind).size()) + 7);
        const std::string screen = newScreen(kind, rng, cols * rows);
        frame.terminal.feed(screen);
        zorvik::test::ManualScheduler clock;  // standing still: the budget is never spent
        const auto budget = std::chrono::seconds(1);
        const std::int64_t before = renderer.glyphsRasterised();
        // However often frames come meanwhile: a comparison comes back once.
        for (int call = 0; call < 2 * TerminalRenderer::kWaitingCalls; ++call)
            EXPECT_EQ(renderer.prepareRows(frame.terminal, 0, rows - 1, clock, budget), -1) << "the top row waits";
        EXPECT_EQ(renderer.glyphsRasterised(), before) << "glyphs drawn on the painting thread meanwhile";
        EXPECT_TRUE(renderer.readingGlyphs());
        EXPECT_GT(comparing->unfinishedWork(), 0u);

        comparing->holdWork(false);
        comparing->advance(std::chrono::milliseconds(0));
        EXPECT_GT(compared, 0);
        int ready = -1;
        for (int call = 0; call < 4 && ready < rows - 1; ++call) {
            ready = renderer.prepareRows(frame.terminal, 0, rows - 1, clock, budget);
            reading->advance(std::chrono::milliseconds(0));
        }
        EXPECT_EQ(ready, rows - 1);
        const std::int64_t made = renderer.glyphsRasterised();
        QPainter p(&frame.image);
        renderer.paintRows(p, frame.terminal, 0, rows - 1, RenderOverlay{});
        p.end();
        EXPECT_EQ(renderer.glyphsRasterised(), made);

        EXPECT_EQ(frame.image, paintedWhole(frame.options, screen, frame.image.size()));
    }
}

// Output may bring the row waiting for its images new text before each
// reading is back, for ever: once slices starting at it left it waiting
// kWaitingCalls times, its images are read on the painting thread, within
// the budget, and every row is made ready in the end.
TEST(GlyphsMadeAhead, ARowLeftWaitingForItsImagesThatOftenIsReadOnThePaintingThread) {
    const int cols = 40, rows = 4;
    FirstFrame frame(cols, rows);
    TerminalRenderer& renderer = frame.renderer;
    auto reading = std::make_shared<zorvik::test::ManualScheduler>();
    renderer.readGlyphsOn(reading, [] {});
    std::mt19937 rng(3);
    frame.terminal.feed(newScreen("wide", rng, cols * rows));
    zorvik::test::ManualScheduler clock;
    const int cap = 8 * TerminalRenderer::kWaitingCalls;
    int slices = 0, waits = 0;
    for (int start = 0; start < rows && slices < cap; ++slices) {
        const int ready = renderer.prepareRows(frame.terminal, start, rows - 1, clock, std::chrono::seconds(1));
        ASSERT_GE(ready, start - 1);
        if (ready < start) {
            ++waits;
            // New text in the waiting row before its images are back.
            frame.terminal.feed(newScreen("wide", rng, cols * rows));
            reading->advance(std::chrono::milliseconds(0));
        }
        start = ready + 1;
    }
    EXPECT_LT(slices, cap) << "every row is made ready";
    EXPECT_GE(waits, TerminalRenderer::kWaitingCalls);
}
