#include "TerminalViewTestSupport.h"

#include "EventLoop.h"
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

// A view that remembers when each paint of its grid's rows ran and which
// rows it covered.
struct TimedView : TerminalView {
    using TerminalView::TerminalView;
    struct Paint {
        qint64 start = 0, end = 0;  // ms
        int firstRow = 0, lastRow = 0;
    };
    std::vector<Paint> paints;
    QElapsedTimer clock;
    void paintEvent(QPaintEvent* e) override {
        const qint64 start = clock.elapsed();
        TerminalView::paintEvent(e);
        const QRect rows = e->region().boundingRect() & QRect(0, 0, terminal().cols() * cellSize().width(),
                                                              terminal().rows() * cellSize().height());
        if (!rows.isEmpty())  // not only the margin or the scroll bar's strip
            paints.push_back({start, clock.elapsed(), rows.top() / cellSize().height(),
                              rows.bottom() / cellSize().height()});
    }
};

// A shown view of cols x rows cells, its first paints done.
std::unique_ptr<TimedView> shownView(int cols, int rows) {
    vt::TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    auto view = std::make_unique<TimedView>(testFont(), o);
    view->clock.start();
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

} // namespace

// A frame that took long (a screen of clusters never drawn before, painted
// whole or in slices over several turns) is followed by at least as long
// without one, up to the limit of 100 ms, also when the output that asks
// for the next frame came before the frame was done: painting then takes
// at most half the main thread.
TEST(RepaintPacing, ALongFrameIsFollowedByAsLongWithoutOne) {
    const int cols = 160, rows = 50;
    std::unique_ptr<TimedView> view = shownView(cols, rows);
    // Fed as fast as the loop turns: each feed posts the next, as output
    // waiting in turn does, so one is queued before the paint that a
    // frame's flush asks for.
    std::mt19937 rng(5);
    bool reading = true;
    std::function<void()> read = [&] {
        if (!reading) return;
        view->feed(newClusters(rng, cols * rows));
        QMetaObject::invokeMethod(view.get(), read, Qt::QueuedConnection);
    };
    read();
    // Frames: a paint of all rows, or slices that each go on where the one
    // before stopped, from the top row to the bottom one.
    struct Frame {
        qint64 cost = 0, end = 0;
    };
    std::vector<Frame> frames;
    std::size_t seen = 0;
    int nextRow = 0;
    qint64 cost = 0;
    ASSERT_TRUE(spinUntil([&] {
        for (; seen < view->paints.size(); ++seen) {
            const TimedView::Paint& p = view->paints[seen];
            if (p.firstRow != nextRow) {  // not a frame from its top: start over
                nextRow = 0;
                cost = 0;
                if (p.firstRow != 0) continue;
            }
            cost += p.end - p.start;
            nextRow = p.lastRow + 1;
            if (p.lastRow == rows - 1) {
                frames.push_back({cost, p.end});
                nextRow = 0;
                cost = 0;
            }
        }
        return frames.size() >= 6;
    }));
    reading = false;
    zorvik::test::drainMainQueue();
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        // The next frame's first paint (a row the window system or the
        // cursor asked for on its own may come between).
        const auto next = std::find_if(view->paints.begin(), view->paints.end(), [&](const TimedView::Paint& p) {
            return p.start >= frames[i].end && p.firstRow == 0;
        });
        ASSERT_NE(next, view->paints.end());
        // The view's clock starts a little after this one and stops a
        // little before: a millisecond or two either way.
        EXPECT_GE(next->start - frames[i].end, std::min<qint64>(frames[i].cost, 100) - 3)
            << "frame " << i << " took " << frames[i].cost << " ms";
    }
}

// A screen of clusters never drawn before is shaped a slice a turn, not all
// in one: its rows are painted by several paints, top to bottom, and what
// stands on the screen at the end is what painting it whole draws.
TEST(RepaintPacing, AScreenOfNewClustersIsPaintedInSlicesThatEndAsAWholePaint) {
    const int cols = 200, rows = 60;
    std::unique_ptr<TimedView> view = shownView(cols, rows);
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
