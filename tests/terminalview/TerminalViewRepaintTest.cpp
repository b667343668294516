#include "TerminalViewTestSupport.h"

#include "EventLoop.h"
#include "ManualScheduler.h"
#include "vt/Unicode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zorvik;
using zorvik::test::ReadingClock;
using zorvik::test::spinUntil;
using zorvik::test::testFont;

namespace {

// Counts paints and remembers what they covered.
struct CountingView : TerminalView {
    using TerminalView::TerminalView;
    int paints = 0;
    QRegion painted;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        painted += e->region();
        TerminalView::paintEvent(e);
    }
    void reset() {
        paints = 0;
        painted = QRegion();
    }
};

struct RepaintFixture : ::testing::Test {
    void SetUp() override {
        vt::TerminalOptions o;
        o.cols = 40;
        o.rows = 12;
        view = std::make_unique<CountingView>(testFont(), o);
        view->resize(view->optimalSize(40, 12));
        view->show();
        view->activateWindow();
        // Showing paints more than once: the exposure, the activation and
        // the focus each paint, and the view's own first frame follows a
        // turn later. Waited for as events, however slowly they come.
        ASSERT_TRUE(spinUntil([&] {
            return view->paints > 0 && view->windowHandle() && view->windowHandle()->isExposed() &&
                   view->isActiveWindow() && view->hasFocus();
        }));
        settle();
    }
    // Paints now whatever is still due, so that only what a test does
    // afterwards paints.
    void settle() {
        view->flushRepaint();
        view->repaint();
        zorvik::test::drainMainQueue();
        view->reset();
    }
    std::unique_ptr<CountingView> view;
};

} // namespace

TEST_F(RepaintFixture, OnlyTheChangedRowIsRepainted) {
    // The cursor goes to row 5 first: leaving a row repaints it too.
    view->feed("\x1b[6;3H");
    ASSERT_TRUE(spinUntil([&] { return view->paints > 0; }));
    settle();
    view->feed("x");
    ASSERT_TRUE(spinUntil([&] { return view->paints > 0; }));
    zorvik::test::drainMainQueue();
    const QSize cell = view->cellSize();
    const QRect bounds = view->painted.boundingRect();
    EXPECT_EQ(bounds.top(), 5 * cell.height());
    EXPECT_EQ(bounds.height(), cell.height());
}

// A blinking cursor blinks for a while after the last output or key, then
// stays shown and its timer stops, so an idle window wakes nobody; the
// next key sets it blinking again.
TEST_F(RepaintFixture, ABlinkingCursorStopsAfterARunAndAKeyStartsItAgain) {
    view->feed("\x1b[1 q"); // a blinking block
    ASSERT_TRUE(view->blinking());
    ASSERT_TRUE(spinUntil([&] { return view->paints >= 2; })) << "it blinks";
    ASSERT_TRUE(spinUntil([&] { return !view->blinking(); })) << "and stops after a run";
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(view.get(), &key);
    EXPECT_TRUE(view->blinking()) << "a key starts it again";
}

TEST_F(RepaintFixture, FloodingOutputRepaintsAtMostOncePerFrame) {
    // Output arrives in many small reads, as fast as the event loop turns.
    int feeds = 0;
    QTimer reader;
    reader.setInterval(0);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        view->feed("some output line " + std::to_string(feeds++) + "\r\n");
    });
    // Runs until both many feeds and a few frames happened, however slowly
    // the machine gets there; paints can only be fewer than frames passed.
    QElapsedTimer clock;
    clock.start();
    reader.start();
    ASSERT_TRUE(spinUntil([&] { return feeds > 200 && view->paints >= 5; }));
    reader.stop();
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(view->paints, elapsed / 16 + 3) << feeds << " feeds in " << elapsed << " ms";
    EXPECT_LT(view->paints, feeds / 4) << "not a paint per feed";
}

TEST_F(RepaintFixture, SynchronizedOutputHoldsTheFrameUntilItEnds) {
    view->feed("\x1b[?2026hhalf a frame");
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() > 80; }, 200);
    // (A machine stalled past the time limit may rightly have painted.)
    if (clock.elapsed() < 140) EXPECT_EQ(view->paints, 0);
    view->feed(" and the rest\x1b[?2026l");
    EXPECT_TRUE(spinUntil([&] { return view->paints > 0; }));
}

TEST_F(RepaintFixture, SynchronizedOutputThatNeverEndsIsShownAfterATimeLimit) {
    QElapsedTimer clock;
    clock.start();
    view->feed("\x1b[?2026hstuck program");
    ASSERT_TRUE(spinUntil([&] { return view->paints > 0; }));
    EXPECT_GE(clock.elapsed(), 140);
}

namespace {

// A view that remembers which of its grid's rows each paint covered.
struct RowsView : TerminalView {
    using TerminalView::TerminalView;
    struct Paint {
        int firstRow = 0, lastRow = 0;
    };
    std::vector<Paint> paints;
    void paintEvent(QPaintEvent* e) override {
        TerminalView::paintEvent(e);
        const QRect rows = e->region().boundingRect() & QRect(0, 0, terminal().cols() * cellSize().width(),
                                                              terminal().rows() * cellSize().height());
        if (!rows.isEmpty())  // not only the margin or the scroll bar's strip
            paints.push_back({rows.top() / cellSize().height(), rows.bottom() / cellSize().height()});
    }
};

// A shown view of cols x rows cells, its first paints done.
template <class View = RowsView>
std::unique_ptr<View> shownView(int cols, int rows) {
    vt::TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    auto view = std::make_unique<View>(testFont(), o);
    view->resize(view->optimalSize(cols, rows));
    view->show();
    view->activateWindow();
    // The paints of showing (exposure, activation, focus) come first.
    EXPECT_TRUE(spinUntil([&] {
        return !view->paints.empty() && view->windowHandle() && view->windowHandle()->isExposed() &&
               view->isActiveWindow() && view->hasFocus();
    }));
    view->flushRepaint();
    view->repaint();
    zorvik::test::drainMainQueue();
    view->paints.clear();
    return view;
}

// A screen of letters carrying two combining marks each, every cluster most
// likely new.
std::string newClusters(std::mt19937& rng, int cells) {
    std::string screen = "\x1b[H";
    for (int i = 0; i < cells; ++i) {
        screen += char('a' + rng() % 26);
        vt::Unicode::appendUtf8(screen, char32_t(0x300 + rng() % 112));
        vt::Unicode::appendUtf8(screen, char32_t(0x300 + rng() % 112));
    }
    return screen;
}

// A view on a ReadingClock whose paints cost what the test says: each
// paint's readings of the clock cost the next of `paintCosts`, in turn.
struct PacedView : RowsView {
    using RowsView::RowsView;
    std::shared_ptr<ReadingClock> clock = std::make_shared<ReadingClock>();
    std::vector<std::chrono::milliseconds> paintCosts{std::chrono::milliseconds(0)};
    std::size_t nextCost = 0;
    std::vector<qint64> rowZeroStarts;  // when each paint from the top row began (ms)
    void paintEvent(QPaintEvent* e) override {
        const qint64 start = clock->peekMs();
        const auto between = clock->readingCost;
        clock->readingCost = paintCosts[nextCost++ % paintCosts.size()];
        RowsView::paintEvent(e);
        clock->readingCost = between;
        if (!paints.empty() && paints.back().firstRow == 0) rowZeroStarts.push_back(start);
    }
};

} // namespace

// A frame that took long (a screen painted whole, or a screen of clusters
// never drawn before painted in slices over several turns) is followed by
// at least twice as long without one, up to the limit of 100 ms, also when
// the output that asks for the next frame came before the frame was done:
// drawing then takes at most a third of the main thread. The test moves the
// view's clock and reads the frames' ends and costs the view itself took.
TEST(RepaintPacing, ALongFrameIsFollowedByTwiceAsLongWithoutOne) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        int rows;
        bool newClusters;           // each screen never drawn before: shaped first
        bool sliced;                // ... and in slices, over several turns
        int clustersPerTurn;        // new clusters written at the top each turn; 0: a whole screen
        milliseconds readingCost;   // what each reading of the clock costs outside paints
        std::vector<milliseconds> paintCosts;
    };
    const std::vector<Case> cases = {
        {"screens drawn before, painted whole", 24, false, false, 0, milliseconds(0),
         {milliseconds(3), milliseconds(30), milliseconds(70), milliseconds(150), milliseconds(12)}},
        {"screens of new clusters, painted in slices", 24, true, true, 0, milliseconds(1), {milliseconds(4)}},
        // Shaped within one slice, then painted at no cost: the frame's
        // cost is its shaping.
        {"a row of a few new clusters, shaped at once", 1, true, false, 3, milliseconds(1), {milliseconds(0)}},
    };
    const int cols = 60;
    for (const Case& c : cases) {
        const int rows = c.rows;
        SCOPED_TRACE(c.name);
        std::unique_ptr<PacedView> view = shownView<PacedView>(cols, rows);
        view->setScheduler(view->clock);
        view->paintCosts = c.paintCosts;
        view->clock->readingCost = c.readingCost;
        view->rowZeroStarts.clear();
        std::mt19937 rng(5);
        std::string letters;
        for (int i = 0; i < cols * rows; ++i) letters += char('a' + i % 26);
        // Output comes every millisecond, read as the loop turns; the
        // frames are the view's own, noted as each one ends.
        std::vector<TerminalView::FrameTimes> frames;
        std::size_t slicedFrames = 0;
        std::size_t paintsBefore = 0;
        for (int turn = 0; frames.size() < 8 && turn < 20000; ++turn) {
            view->feed(c.newClusters ? newClusters(rng, c.clustersPerTurn > 0 ? c.clustersPerTurn : cols * rows)
                                     : "\x1b[H" + letters);
            view->clock->advance(milliseconds(1));
            zorvik::test::drainMainQueue();
            const TerminalView::FrameTimes last = view->lastFrame();
            // A frame in slices ends once its bottom row is painted.
            const bool whole = !view->paints.empty() && view->paints.back().lastRow == rows - 1;
            if (whole && view->paints.size() > paintsBefore &&
                (frames.empty() || last.endMs != frames.back().endMs)) {
                if (view->paints.size() - paintsBefore > 1 && view->paints[paintsBefore].firstRow == 0 &&
                    view->paints[paintsBefore].lastRow < rows - 1)
                    ++slicedFrames;
                frames.push_back(last);
                paintsBefore = view->paints.size();
            }
        }
        ASSERT_GE(frames.size(), 8u);
        if (c.sliced) {
            EXPECT_GE(slicedFrames, 4u) << "screens of new clusters are shaped in slices";
        } else if (c.newClusters) {
            EXPECT_EQ(slicedFrames, 0u);
            for (std::size_t i = 1; i < frames.size(); ++i)
                EXPECT_GE(frames[i].costMs, 2) << "frame " << i << ": its shaping counts";
        } else {
            // The view measured each paint as the clock says it took.
            for (std::size_t i = 1; i < frames.size(); ++i)
                EXPECT_TRUE(std::any_of(c.paintCosts.begin(), c.paintCosts.end(),
                                        [&](milliseconds m) { return frames[i].costMs == m.count(); }))
                    << "frame " << i << " cost " << frames[i].costMs << " ms";
        }
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            // The next frame's first paint (a row the window system or
            // the cursor asked for on its own may come between); a paint
            // that cost nothing starts as it ends.
            const auto next = std::find_if(view->rowZeroStarts.begin(), view->rowZeroStarts.end(),
                                           [&](qint64 start) { return start > frames[i].endMs; });
            ASSERT_NE(next, view->rowZeroStarts.end()) << "frame " << i;
            EXPECT_GE(*next - frames[i].endMs, std::min<qint64>(2 * frames[i].costMs, 100))
                << "frame " << i << " took " << frames[i].costMs << " ms";
        }
    }
}

// A screen of clusters never drawn before is shaped a slice a turn, not all
// in one: its rows are painted by several paints, top to bottom, and what
// stands on the screen at the end is what painting it whole draws.
TEST(RepaintPacing, AScreenOfNewClustersIsPaintedInSlicesThatEndAsAWholePaint) {
    const int cols = 200, rows = 60;
    std::unique_ptr<RowsView> view = shownView(cols, rows);
    std::mt19937 rng(6);
    view->feed(newClusters(rng, cols * rows));
    ASSERT_TRUE(spinUntil([&] { return !view->paints.empty() && view->paints.back().lastRow == rows - 1; }));
    zorvik::test::drainMainQueue();
    ASSERT_GE(view->paints.size(), 2u);
    EXPECT_EQ(view->paints.front().firstRow, 0);
    EXPECT_LT(view->paints.front().lastRow, rows - 1) << "the first paint did not shape the whole screen";
    for (std::size_t i = 1; i < view->paints.size(); ++i)
        EXPECT_EQ(view->paints[i].firstRow, view->paints[i - 1].lastRow + 1) << "paint " << i;
    // The window's pixels, as the slices left them, against a paint of
    // the whole grid at once (the cursor's row left out: it may blink).
    const QRect grid(0, 0, cols * view->cellSize().width(), (rows - 1) * view->cellSize().height());
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(view->winId()).toImage();
    const QImage whole = view->grab().toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32).copy(grid), whole.convertToFormat(QImage::Format_RGB32).copy(grid));
}
