#include "TerminalViewTestSupport.h"

#include "EventLoop.h"
#include "vt/Unicode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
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

// A frame that took long to paint (a screen of clusters never drawn before)
// is followed by at least as long without one, up to the limit of 100 ms,
// also when the output that asks for the next frame came before the long
// paint was done: painting then takes at most half the main thread.
TEST(RepaintPacing, ALongPaintIsFollowedByAsLongWithoutOne) {
    struct TimedView : TerminalView {
        using TerminalView::TerminalView;
        std::vector<std::pair<qint64, qint64>> paints;  // start and end, ms
        QElapsedTimer clock;
        void paintEvent(QPaintEvent* e) override {
            const qint64 start = clock.elapsed();
            TerminalView::paintEvent(e);
            paints.emplace_back(start, clock.elapsed());
        }
    };
    vt::TerminalOptions o;
    o.cols = 160;
    o.rows = 50;
    TimedView view(testFont(), o);
    view.clock.start();
    view.resize(view.optimalSize(o.cols, o.rows));
    view.show();
    view.activateWindow();
    // The paints of showing (exposure, activation, focus) come first.
    ASSERT_TRUE(spinUntil([&] {
        return !view.paints.empty() && view.windowHandle() && view.windowHandle()->isExposed() &&
               view.isActiveWindow() && view.hasFocus();
    }));
    view.flushRepaint();
    view.repaint();
    zorvik::test::drainMainQueue();
    // Screen after screen of letters carrying two combining marks, each
    // cluster most likely new, fed as fast as the loop turns: each feed
    // posts the next, as output waiting in turn does, so one is queued
    // before the paint that a frame's flush asks for.
    std::mt19937 rng(5);
    bool reading = true;
    std::function<void()> read = [&] {
        if (!reading) return;
        std::string screen = "\x1b[H";
        for (int i = 0; i < o.cols * o.rows; ++i) {
            screen += char('a' + rng() % 26);
            vt::Unicode::appendUtf8(screen, char32_t(0x300 + rng() % 112));
            vt::Unicode::appendUtf8(screen, char32_t(0x300 + rng() % 112));
        }
        view.feed(screen);
        QMetaObject::invokeMethod(&view, read, Qt::QueuedConnection);
    };
    const std::size_t before = view.paints.size();
    read();
    ASSERT_TRUE(spinUntil([&] { return view.paints.size() >= before + 6; }));
    reading = false;
    zorvik::test::drainMainQueue();
    for (std::size_t i = before + 1; i + 1 < view.paints.size(); ++i) {
        const auto [start, end] = view.paints[i];
        const qint64 idle = view.paints[i + 1].first - end;
        // The view's clock starts a little after this one and stops a
        // little before: a millisecond or two either way.
        EXPECT_GE(idle, std::min<qint64>(end - start, 100) - 3) << "paint " << i << " took " << end - start << " ms";
    }
}
