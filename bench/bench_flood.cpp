// The whole application under a flood, in a real window (Xvfb):
//
//   bench_flood [sessions] [MiB]   opens `sessions` (50) sessions through the
//                                  control socket, each printing `MiB` (8) of
//                                  coloured lines on average (a third half as
//                                  much, a third half as much again) as fast
//                                  as it can and then closing; the last one
//                                  opened is the one shown, and it prints
//                                  without end until the others have closed.
//                                  It reports while they run:
//     - the control socket's round trip for list_sessions, asked every
//       10 ms (goal: median <= 20 ms),
//     - how often the shown terminal redrew and the longest gap between two
//       of its frames while it printed (the window keeps redrawing),
//     - the main thread's longest single event (wall and CPU time; on a
//       loaded machine the wall time is mostly waiting for a core) and the
//       number over 16 ms, and its share of a core,
//     - paints of terminals that were not shown (goal: none),
//     - how often freed memory went back to the system while they printed,
//       the longest time it took to go back, and the main thread's longest
//       event while it did,
//   and once they have all closed and freed memory has gone back, the
//   resident memory against before they opened (goal: within 20 MB).
//
// ZORVIK_BENCH_TIMELINE=FILE writes each main-thread event over 16 ms to
// FILE, a line each: when it began (seconds of CLOCK_MONOTONIC, the clock
// `perf record -k CLOCK_MONOTONIC` stamps its samples with, so that the
// samples inside an event can be picked out), its wall and CPU
// milliseconds, the receiver's class and the event's type.
//
// Run it as `xvfb-run -a dbus-run-session build/bench/bench_flood`. The
// application runs in a child process in an empty temporary HOME, so that
// nothing is restored and the figures are the flood's alone. A run that
// cannot be carried out to its end says why and exits non-zero.
#include "app/ZorvikTerminalApp.h"
#include "control/ControlServer.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "terminal/MemoryRelease.h"
#include "terminal/SessionTerminalView.h"

#include "BenchProcess.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTimer>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point from) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The application gives freed memory back with malloc_trim; this binary's
// own definition stands in front of the C library's and times each call.
std::atomic<bool> trimming{false};
std::atomic<std::uint64_t> trimStarts{0};
std::atomic<double> longestTrimMs{0};

} // namespace

extern "C" int malloc_trim(size_t pad) {
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    ++trimStarts;
    trimming = true;
    const auto start = SteadyClock::now();
    const int released = real(pad);
    const double ms = msSince(start);
    trimming = false;
    if (ms > longestTrimMs.load())
        longestTrimMs = ms;
    return released;
}

namespace {

// One request on a fresh connection, as the control socket's clients make
// them; the reply, or none when there was no answer.
std::optional<json> request(const std::string& path, const json& body) {
    const std::string reply = bench::socketRequest(path, body.dump() + "\n");
    json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// The application object, timing every event the main thread handles at
// the top of its loop while `measuring` is set.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool measuring = false;
    double longestEventMs = 0;
    double longestEventCpuMs = 0;
    double longestEventInTrimMs = 0;
    int eventsOver16Ms = 0;

    // Events over 16 ms go here too when it is open.
    std::ofstream timeline;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0 || !measuring) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Named before the event is handled: it may delete its receiver.
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "none";
        const int type = static_cast<int>(event->type());
        const auto start = SteadyClock::now();
        const double cpuStart = threadCpuMs();
        const std::uint64_t trimsStarted = trimStarts.load();
        const bool trimmingAtStart = trimming.load();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double ms = msSince(start);
        longestEventMs = std::max(longestEventMs, ms);
        longestEventCpuMs = std::max(longestEventCpuMs, threadCpuMs() - cpuStart);
        eventsOver16Ms += ms > 16 ? 1 : 0;
        if (ms > 16 && timeline.is_open())
            timeline << std::fixed
                     << std::chrono::duration<double>(start.time_since_epoch()).count() << ' ' << ms << ' '
                     << threadCpuMs() - cpuStart << ' ' << receiverClass << ' ' << type << '\n';
        if (trimmingAtStart || trimStarts.load() != trimsStarted)
            longestEventInTrimMs = std::max(longestEventInTrimMs, ms);
        return handled;
    }

private:
    int depth_ = 0;
};

// Counts the paints of terminal views: of the one shown in the window, with
// the longest gap between two of them while the sessions were being opened
// and once they all print, and of any other.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const std::atomic<bool>& opened) : opened_(opened) {}
    bool measuring = false;
    int shownFrames = 0;
    int hiddenPaints = 0;
    double longestGapOpeningMs = 0;
    double longestGapMs = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (measuring && event->type() == QEvent::Paint) {
            if (auto* view = qobject_cast<zorvik::SessionTerminalView*>(watched)) {
                if (!view->isVisible()) {
                    ++hiddenPaints;
                } else {
                    double& longest = opened_ ? longestGapMs : longestGapOpeningMs;
                    if (shownFrames > 0)
                        longest = std::max(longest, msSince(lastFrame_));
                    lastFrame_ = SteadyClock::now();
                    ++shownFrames;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const std::atomic<bool>& opened_;
    SteadyClock::time_point lastFrame_;
};

// Runs the main loop until `done` holds; false after `limitMs` without it.
template <typename Done>
bool spin(Done done, int limitMs) {
    const auto start = SteadyClock::now();
    QTimer wake; // some conditions change on other threads: look again now and then
    wake.start(10);
    while (!done()) {
        if (msSince(start) > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int child(int argc, char** argv, int sessions, int mib) {
    TimedApplication app(argc, argv);
    if (const char* timeline = std::getenv("ZORVIK_BENCH_TIMELINE"))
        app.timeline.open(timeline);
    QApplication::setQuitOnLastWindowClosed(false);
    zorvik::ZorvikTerminalApp::Options options;
    options.refreshIntegrations = false;
    options.trayIcon = false;
    options.firstRunSheets = false;
    zorvik::ZorvikTerminalApp zorvik(options);
    zorvik.activate();
    auto& store = zorvik.store();
    auto& parts = zorvik.storeParts();
    const std::string socket = zorvik::ControlServer::defaultSocketPath().string();

    // The first session's prompt drawn and the control socket answering.
    auto firstDrawn = [&] {
        if (store.sessions().empty())
            return false;
        auto* view = qobject_cast<zorvik::SessionTerminalView*>(
            zorvik.actions().terminalWidget ? zorvik.actions().terminalWidget(*store.sessions().front()) : nullptr);
        return view && view->outputDrawn();
    };
    if (!spin(firstDrawn, 30000)) {
        std::fprintf(stderr, "bench_flood: the first session never drew its prompt\n");
        return 2;
    }
    std::atomic<bool> answered{false};
    std::thread probe([&] {
        for (int i = 0; i < 300 && !answered; ++i) {
            if (request(socket, {{"command", "list_sessions"}}))
                answered = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool listening = spin([&] { return answered.load(); }, 40000);
    probe.join();
    if (!listening) {
        std::fprintf(stderr, "bench_flood: the control socket never answered\n");
        return 2;
    }
    const std::size_t baseline = store.sessions().size();
    const std::uint64_t trimsBefore = zorvik::memoryRelease::completed();
    zorvik::memoryRelease::soon();
    spin([&] { return zorvik::memoryRelease::completed() > trimsBefore; }, 30000);
    const double before = bench::residentMb();

    std::atomic<bool> opened{false}, stop{false}, failed{false};
    PaintCounter paints(opened);
    app.installEventFilter(&paints);
    app.measuring = true;
    paints.measuring = true;

    // The sessions are opened and asked about from a thread, as an agent
    // would from outside; the main thread only runs its loop.
    const std::string payload =
        "building \\033[32mok\\033[0m src/terminal/PtyProcess.cpp \\033[1;33mwarning\\033[0m: 42 tests passed in 0.8 s";
    // A third print half as much and a third half as much again, so that
    // sessions close while the others still print.
    auto command = [&](int i) {
        const std::string lines = "yes \"$(printf '" + payload + "')\"";
        if (i == sessions - 1)
            return "stty -echo; " + lines; // the shown one, closed at the end
        return "stty -echo; " + lines + " | head -c " +
               std::to_string((std::size_t(mib) << 20) * std::size_t(1 + i % 3) / 2) + "; exit";
    };
    std::string shownId; // set before `opened`
    std::vector<double> trips;
    std::mutex tripsLock;
    const auto floodStart = SteadyClock::now();
    const double cpuAtStart = threadCpuMs();
    const std::uint64_t trimsBeforeFlood = trimStarts.load();
    std::thread client([&] {
        for (int i = 0; i < sessions; ++i) {
            auto reply = request(socket, {{"command", "new_session"}, {"args", {{"command", command(i)}}}});
            if (!reply || !reply->value("ok", false)) {
                std::fprintf(stderr, "bench_flood: a session did not open: %s\n",
                             reply ? reply->dump().c_str() : "no reply");
                failed = true;
                break;
            }
            if (i == sessions - 1)
                shownId = reply->value("result", json::object()).value("id", "");
        }
        opened = true;
        while (!stop && !failed) {
            const auto sent = SteadyClock::now();
            if (!request(socket, {{"command", "list_sessions"}}))
                break;
            {
                std::lock_guard guard(tripsLock);
                trips.push_back(msSince(sent));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Every other flood has printed its share and its session has closed;
    // then the shown one is closed too.
    const bool finished =
        spin([&] { return failed || (opened && store.sessions().size() <= baseline + 1); }, 20 * 60 * 1000);
    const double floodMs = msSince(floodStart);
    paints.measuring = false;
    if (finished && !failed)
        parts.lifecycle().close(shownId, false, true);
    const bool shownClosed = finished && !failed &&
                             spin([&] { return store.sessions().size() <= baseline; }, 60 * 1000);
    const double mainShare = (threadCpuMs() - cpuAtStart) / floodMs;
    const std::uint64_t trimsInFlood = trimStarts.load() - trimsBeforeFlood;
    stop = true;
    client.join();
    app.measuring = false;
    if (!finished || failed || trips.empty()) {
        std::fprintf(stderr, "bench_flood: the flood did not run to its end\n");
        return 2;
    }
    if (!shownClosed) {
        std::fprintf(stderr, "bench_flood: the shown session did not close\n");
        return 2;
    }
    if (paints.shownFrames < 2) {
        std::fprintf(stderr, "bench_flood: the shown terminal was never drawn while it printed\n");
        return 2;
    }

    // Closed sessions free their views on later turns and ask for freed
    // memory to go back; that trim, timed, then one more for what was freed
    // after it.
    const std::uint64_t trimsAtEnd = zorvik::memoryRelease::completed();
    app.measuring = true;
    spin([&] { return zorvik::memoryRelease::completed() > trimsAtEnd; }, 30000);
    app.measuring = false;
    const std::uint64_t trims = zorvik::memoryRelease::completed();
    zorvik::memoryRelease::soon();
    spin([&] { return zorvik::memoryRelease::completed() > trims; }, 30000);
    const double growth = bench::residentMb() - before;

    std::sort(trips.begin(), trips.end());
    std::printf("%.2f %.2f %zu %.1f %.1f %d %.1f %d %.1f %.1f %.1f %.2f %.1f %.1f %llu %.1f\n", trips[trips.size() / 2],
                trips[std::min(trips.size() - 1, trips.size() * 99 / 100)], trips.size(),
                paints.shownFrames / (floodMs / 1000), paints.longestGapMs, paints.hiddenPaints, app.longestEventMs,
                app.eventsOver16Ms, floodMs / 1000, growth, app.longestEventCpuMs, mainShare, longestTrimMs.load(),
                app.longestEventInTrimMs, static_cast<unsigned long long>(trimsInFlood), paints.longestGapOpeningMs);
    std::fflush(stdout);
    return 0;
}

// Runs this binary as the child in a fresh HOME; its one line of figures.
constexpr std::size_t kFigures = 16;
std::optional<std::vector<double>> runChild(const char* self, int sessions, int mib) {
    const std::optional<std::string> text = bench::childLine(
        self, "flood", {"--child", std::to_string(sessions), std::to_string(mib)}, {{"SHELL", "/bin/bash"}});
    if (!text)
        return std::nullopt;
    std::vector<double> figures;
    const char* at = text->c_str();
    for (char* next = nullptr;; at = next) {
        const double v = std::strtod(at, &next);
        if (next == at)
            break;
        figures.push_back(v);
    }
    if (figures.size() != kFigures)
        return std::nullopt;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bench_flood needs a display: run it with `xvfb-run -a`.\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--child")
        return child(argc, argv, argc > 2 ? std::atoi(argv[2]) : 50, argc > 3 ? std::atoi(argv[3]) : 8);
    const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const auto f = runChild(argv[0], sessions, mib);
    if (!f) {
        std::fprintf(stderr, "bench_flood: the run failed\n");
        return 1;
    }
    std::printf("%d sessions printing %d MiB each on average, for %.1f s:\n", sessions, mib, (*f)[8]);
    std::printf("  list_sessions round trip: median %.2f ms, p99 %.2f ms over %.0f requests (goal: median <= 20 ms)\n",
                (*f)[0], (*f)[1], (*f)[2]);
    std::printf("  shown terminal: %.1f frames/s; longest gap between frames %.1f ms while they printed, %.1f ms while "
                "they were being opened; paints of hidden terminals: %.0f\n",
                (*f)[3], (*f)[4], (*f)[15], (*f)[5]);
    std::printf("  main thread: %.0f %% of a core; longest event %.1f ms (%.1f ms of it on a core), %.0f events over 16 ms\n",
                (*f)[11] * 100, (*f)[6], (*f)[10], (*f)[7]);
    std::printf("  giving freed memory back: %.0f times while they printed; longest %.1f ms, the main thread's "
                "longest event meanwhile %.1f ms\n",
                (*f)[14], (*f)[12], (*f)[13]);
    std::printf("  resident memory after they closed: %+.1f MB against before (goal: within 20 MB)\n", (*f)[9]);
    return 0;
}
