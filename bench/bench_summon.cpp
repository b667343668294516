// The two panels a key brings up, in the running application on an X
// display, the key pressed with xdotool. Goals: the global hot key to a
// focused, drawn summon panel under 50 ms; Ctrl+` to the first paint of an
// existing quick terminal under 16 ms. Both are timed from the key event's
// arrival in the process (the application's share); the counter
// `from_xdotool_ms` adds the launch of xdotool and the server's delivery.
// Run it through bench/summon-latency.sh, which gives it a display.
#include "app/ZorvikTerminalApp.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "models/StoreAssembly.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/quick/QuickTerminalView.h"
#include "ui/summon/SummonController.h"
#include "ui/summon/SummonPanel.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace zorvik;

namespace {

std::unique_ptr<ZorvikTerminalApp> app;
QElapsedTimer clock_;

// The process time of the latest key press event from the X server.
struct KeyArrival final : QAbstractNativeEventFilter {
    std::optional<qint64> at;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" && (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) ==
                                                 XCB_KEY_PRESS)
            at = clock_.nsecsElapsed();
        return false;
    }
} arrival;

// The process time of the first paint of a widget after `arm`.
struct FirstPaint final : QObject {
    QWidget* target = nullptr;
    std::optional<qint64> at;
    void arm(QWidget* w) {
        target = w;
        at.reset();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && target && o == target && !at)
            at = clock_.nsecsElapsed();
        return false;
    }
} paint;

// Runs the loop until `done` holds or `ceilingMs` pass, sleeping between
// events rather than spinning: a timer wakes the loop to look at the clock.
bool spinUntil(const std::function<bool()>& done, int ceilingMs = 10000) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (t.elapsed() > ceilingMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Set when a case could not run: the program then exits non-zero.
bool caseFailed = false;

void failCase(benchmark::State& state, const char* why) {
    std::fprintf(stderr, "bench_summon: %s\n", why);
    state.SkipWithError(why);
    caseFailed = true;
}

// Starts xdotool pressing `keys`; the process runs on while the loop spins.
std::unique_ptr<QProcess> press(const QString& keys) {
    auto p = std::make_unique<QProcess>();
    p->start("xdotool", {"key", keys});
    return p;
}

// The main window active, as a person's last click leaves it; false when no
// window manager (or server) makes it so within a few seconds.
bool focusMainWindow() {
    app->activate();
    return spinUntil([] { return app->window().isActiveWindow(); }, 3000);
}

constexpr const char* notActivated =
    "the main window could not be made active (is a window manager running on this display?)";

void BM_HotKeyToFocusedDrawnSummonPanel(benchmark::State& state) {
    SummonController& summon = app->summon();
    double fromXdotool = 0;
    for (auto _ : state) {
        if (!focusMainWindow()) {
            failCase(state, notActivated);
            break;
        }
        arrival.at.reset();
        paint.arm(nullptr);
        const qint64 start = clock_.nsecsElapsed();
        auto p = press("ctrl+alt+super+Return");
        const bool ok = spinUntil([&] {
            SummonPanel* panel = summon.panel();
            if (panel && paint.target != panel)
                paint.arm(panel);
            return panel && paint.at && panel->isActiveWindow() && QApplication::focusWidget() == panel->field();
        });
        if (!ok || !arrival.at) {
            failCase(state, "the panel did not come up");
            break;
        }
        const qint64 done = clock_.nsecsElapsed();
        state.SetIterationTime(double(done - *arrival.at) / 1e9);
        fromXdotool += double(done - start) / 1e6;
        p->waitForFinished();
        summon.close();
    }
    state.counters["from_xdotool_ms"] = benchmark::Counter(fromXdotool, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HotKeyToFocusedDrawnSummonPanel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_OpenExistingQuickTerminalToFirstPaint(benchmark::State& state) {
    SessionStore& store = app->store();
    StoreAssembly& parts = app->storeParts();
    QuickTerminalView& view = *app->window().content().quickTerminalView();
    if (!parts.quickTerminals().current()) {
        parts.quickTerminals().toggle(); // made once, then only opened and closed
        if (!spinUntil([&] { return parts.quickTerminals().current() && parts.quickTerminals().current()->terminal().shellPid() > 0; })) {
            failCase(state, "the quick terminal's shell did not start");
            return;
        }
        spinUntil([] { return false; }, 300);
        parts.quickTerminals().toggle();
    }
    QWidget* terminal = app->actions().terminalWidget(*parts.quickTerminals().current());
    double fromXdotool = 0;
    for (auto _ : state) {
        if (!focusMainWindow()) {
            failCase(state, notActivated);
            break;
        }
        arrival.at.reset();
        paint.arm(terminal);
        const qint64 start = clock_.nsecsElapsed();
        auto p = press("ctrl+grave");
        if (!spinUntil([&] { return view.isVisible() && paint.at; }) || !arrival.at) {
            failCase(state, "the quick terminal did not open");
            break;
        }
        state.SetIterationTime(double(*paint.at - *arrival.at) / 1e9);
        fromXdotool += double(*paint.at - start) / 1e6;
        p->waitForFinished();
        parts.quickTerminals().toggle();
        spinUntil([&] { return !view.isVisible(); });
    }
    state.counters["from_xdotool_ms"] = benchmark::Counter(fromXdotool, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenExistingQuickTerminalToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_summon needs an X display: run bench/summon-latency.sh\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Its own settings and sessions, away from the user's.
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QApplication qapp(argc, argv);
    clock_.start();
    ZorvikTerminalApp::Options options;
    options.refreshIntegrations = false;
    options.trayIcon = false;
    options.watchStatus = false;
    app = std::make_unique<ZorvikTerminalApp>(options);
    app->activate();
    app->window().resize(1100, 700);
    if (!spinUntil([] { return app->window().windowHandle() && app->window().windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "bench_summon: the main window was not shown on the display\n");
        app.reset();
        return 1;
    }
    spinUntil([] { return false; }, 500);
    qapp.installNativeEventFilter(&arrival);
    qapp.installEventFilter(&paint);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qapp.removeNativeEventFilter(&arrival);
    qapp.removeEventFilter(&paint);
    app.reset();
    return caseFailed ? 1 : 0;
}
