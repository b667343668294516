// Throughput of the pseudo-terminal read path: a child floods its terminal
// and every byte is handed to a view that only counts it, through the real
// reader thread, bounded queue and time-sliced main-thread delivery.
#include "terminal/MemoryRelease.h"
#include "terminal/PtyProcess.h"
#include "terminal/PtyFork.h"
#include "vt/Terminal.h"

#include "BenchProcess.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Set when a case could not run: the program then exits non-zero.
bool caseFailed = false;

void failCase(benchmark::State& state, const std::string& why) {
    std::fprintf(stderr, "bench_pty: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
    caseFailed = true;
}

struct CountingView : zorvik::PtyProcessDelegate {
    std::uint64_t bytes = 0;
    int exits = 0;
    zorvik::PtyWindowSize ptyWindowSize() override { return {50, 200, 0, 0}; }
    void ptyDidRead(std::string_view data) override { bytes += data.size(); }
    void ptyDidExit() override { ++exits; }
};

void BM_PtyFlood(benchmark::State& state) {
    const auto total = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        zorvik::OutputTurns turns = zorvik::PtyProcess::makeOutputTurns();
        zorvik::PtyProcess process(turns);
        CountingView view;
        process.setDelegate(&view);
        zorvik::PtyForkRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"/bin/sh", "-c", "stty raw -echo; head -c " + std::to_string(total) + " /dev/zero"};
        request.environment = {"PATH=/usr/bin:/bin"};
        zorvik::PtyForkResult child = zorvik::forkPty(request);
        if (!child.ok()) {
            failCase(state, child.errorMessage());
            return;
        }
        process.connect(child.master, child.pid);
        // Block between events as the application's loop does, so the CPU
        // figure is the main thread's real share.
        while (view.bytes < total || view.exits == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (view.bytes != total)
            failCase(state, "not every byte arrived");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_PtyFlood)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The trim that gives freed memory back runs through this binary's own
// malloc_trim, which times the C library's.
std::atomic<bool> trimming{false};
std::atomic<double> longestTrimMs{0};

} // namespace

extern "C" int malloc_trim(size_t pad) {
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    trimming = true;
    const auto start = std::chrono::steady_clock::now();
    const int released = real(pad);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    trimming = false;
    longestTrimMs = std::max(longestTrimMs.load(), ms);
    return released;
}

namespace {

// A session's view without the drawing: every byte goes through an engine.
struct ParsingView : zorvik::PtyProcessDelegate {
    zorvik::vt::Terminal terminal{zorvik::vt::TerminalOptions{120, 40, 1000}};
    std::uint64_t bytes = 0;
    int exits = 0;
    zorvik::PtyWindowSize ptyWindowSize() override { return {40, 120, 0, 0}; }
    void ptyDidRead(std::string_view data) override {
        bytes += data.size();
        terminal.feed(data);
    }
    void ptyDidExit() override { ++exits; }
};

// Many sessions printing coloured lines as fast as they can (8 MiB each)
// while a client asks the main thread a question every 10 ms over a socket,
// as the control socket's clients do: the round trip's median and 99th
// percentile. Goal: median under 20 ms with 50 sessions. Then the sessions
// close: the resident memory once freed memory has gone back to the system,
// against before they opened (goal: within 20 MB), how long giving it back
// took, and the longest the main thread waited meanwhile for a block of
// memory (the trim holds the allocator's locks).
void BM_RoundTripUnderFloods(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    constexpr std::uint64_t perSession = 8u << 20;
    std::vector<double> trips;
    std::uint64_t delivered = 0;
    double growthMb = 0, untrimmedMb = 0, allocationStallMs = 0;
    for (auto _ : state) {
        const double before = bench::residentMb();
        zorvik::OutputTurns turns = zorvik::PtyProcess::makeOutputTurns();
        std::vector<std::unique_ptr<zorvik::PtyProcess>> processes;
        std::vector<std::unique_ptr<ParsingView>> views;
        for (int i = 0; i < sessions; ++i) {
            auto process = std::make_unique<zorvik::PtyProcess>(turns);
            auto view = std::make_unique<ParsingView>();
            process->setDelegate(view.get());
            zorvik::PtyForkRequest request;
            request.executable = "/bin/sh";
            request.arguments = {"/bin/sh", "-c",
                                 "stty raw -echo; yes 'building \033[32mok\033[0m src/terminal/PtyProcess.cpp "
                                 "\033[1;33mwarning\033[0m: 42 tests passed in 0.8 s' | head -c " +
                                     std::to_string(perSession)};
            request.environment = {"PATH=/usr/bin:/bin"};
            zorvik::PtyForkResult child = zorvik::forkPty(request);
            if (!child.ok()) {
                failCase(state, child.errorMessage());
                return;
            }
            process->connect(child.master, child.pid);
            processes.push_back(std::move(process));
            views.push_back(std::move(view));
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            failCase(state, "no socket pair");
            return;
        }
        QSocketNotifier notifier(pair[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char byte;
            if (::read(pair[0], &byte, 1) == 1)
                (void)::write(pair[0], &byte, 1);
        });
        std::atomic<bool> stop{false};
        std::mutex tripsLock;
        std::thread client([&] {
            while (!stop) {
                const auto sent = std::chrono::steady_clock::now();
                char byte = 'x';
                if (::write(pair[1], &byte, 1) != 1 || ::read(pair[1], &byte, 1) != 1)
                    break;
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
                {
                    std::lock_guard guard(tripsLock);
                    trips.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        auto done = [&] {
            for (const auto& v : views)
                if (v->bytes < perSession || v->exits == 0)
                    return false;
            return true;
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stop = true;
        ::shutdown(pair[1], SHUT_RDWR);
        client.join();
        ::close(pair[0]);
        ::close(pair[1]);
        for (const auto& v : views)
            delivered += v->bytes;
        const std::uint64_t trims = zorvik::memoryRelease::completed();
        processes.clear();
        views.clear();
        untrimmedMb = std::max(untrimmedMb, bench::residentMb() - before);
        zorvik::memoryRelease::soon();
        // The trim ends on a worker: look again now and then, each time
        // taking a block the thread cache does not hold, as drawing and
        // parsing do; the longest such allocation while the trim runs.
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const bool during = trimming.load();
            const auto start = std::chrono::steady_clock::now();
            void* block = std::malloc(32 * 1024);
            benchmark::DoNotOptimize(block);
            std::free(block);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (during || trimming.load())
                allocationStallMs = std::max(allocationStallMs, ms);
        });
        probe.start(1);
        while (zorvik::memoryRelease::completed() == trims)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        growthMb = std::max(growthMb, bench::residentMb() - before);
    }
    if (trips.empty()) {
        failCase(state, "no round trip was measured");
        return;
    }
    std::sort(trips.begin(), trips.end());
    state.counters["trip_median_ms"] = trips[trips.size() / 2];
    state.counters["trip_p99_ms"] = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
    state.counters["trips"] = double(trips.size());
    state.counters["rss_growth_after_close_mb"] = growthMb;
    state.counters["rss_growth_before_trim_mb"] = untrimmedMb;
    state.counters["trim_ms"] = longestTrimMs.load();
    state.counters["main_alloc_during_trim_ms"] = allocationStallMs;
    state.SetBytesProcessed(static_cast<std::int64_t>(delivered));
}
BENCHMARK(BM_RoundTripUnderFloods)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return caseFailed ? 1 : 0;
}
