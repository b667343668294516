// One process sample of the resource monitor with 500 extra processes on
// the machine: read the monitored trees (through the children lists; the
// whole /proc table where the kernel keeps none), work out CPU from the
// tick deltas, build the children map and walk the trees. Sampling runs
// every 2 s, so under 10 ms of CPU time per sample is under 0.5 % of a core.
// The 500 are in the monitored tree (every one read) or outside it (the
// tree is one sleeper: what the rest of the machine costs, which should be
// nothing). Also the full-table scan, and the foreground-command probe of a
// shell with 500 children.
#include "status/ForegroundCommand.h"
#include "platform/ProcessTable.h"
#include "status/ResourceSampling.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zorvik;

namespace {

constexpr int kSleepers = 500;

// 500 children of this process that sleep until the benchmark ends.
struct Sleepers {
    std::vector<pid_t> pids;
    Sleepers() {
        for (int i = 0; i < kSleepers; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~Sleepers() {
        for (pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
};

Sleepers& sleepers() {
    static Sleepers s;
    return s;
}

double bootSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_ProcessSample(benchmark::State& state) {
    sleepers();
    ResourceSampling::CpuClock clock;
    const std::vector<int32_t> roots{int32_t(::getpid())};
    std::size_t processes = 0, members = 0;
    for (auto _ : state) {
        const auto table = ProcessTable::sample();
        auto cpu = ResourceSampling::cpuPercents(table, clock, bootSeconds(), ProcessTable::clockTicksPerSecond());
        const auto children = ProcessTable::childrenOf(table);
        const auto tree = ProcessTable::tree(roots, children);
        double sum = 0;
        for (int32_t pid : tree)
            sum += cpu[pid];
        benchmark::DoNotOptimize(sum);
        processes = table.size();
        members = tree.size();
    }
    state.counters["processes"] = double(processes);
    state.counters["tree"] = double(members);
    state.SetItemsProcessed(state.iterations() * int64_t(processes));
}
BENCHMARK(BM_ProcessSample)->Unit(benchmark::kMillisecond);

void treeSample(benchmark::State& state, const std::vector<int32_t>& roots) {
    ResourceSampling::CpuClock clock;
    std::size_t members = 0;
    for (auto _ : state) {
        const auto processes = ProcessTable::sampleTrees(roots);
        auto cpu = ResourceSampling::cpuPercents(processes, clock, bootSeconds(), ProcessTable::clockTicksPerSecond());
        const auto tree = ProcessTable::tree(roots, ProcessTable::childrenOf(processes));
        double sum = 0;
        for (int32_t pid : tree)
            sum += cpu[pid];
        benchmark::DoNotOptimize(sum);
        members = tree.size();
    }
    if (members == 0)
        state.SkipWithError("the monitored tree could not be read");
    state.counters["tree"] = double(members);
}

void BM_TreeSampleOf500(benchmark::State& state) {
    sleepers();
    treeSample(state, {int32_t(::getpid())});
}
BENCHMARK(BM_TreeSampleOf500)->Unit(benchmark::kMillisecond);

void BM_TreeSampleOfOneAmong500(benchmark::State& state) {
    treeSample(state, {int32_t(sleepers().pids.front())});
}
BENCHMARK(BM_TreeSampleOfOneAmong500)->Unit(benchmark::kMillisecond);

void BM_ForegroundOfAShellWith500Children(benchmark::State& state) {
    sleepers();
    for (auto _ : state)
        benchmark::DoNotOptimize(ForegroundCommand::of(::getpid()));
    state.SetItemsProcessed(state.iterations() * kSleepers);
}
BENCHMARK(BM_ForegroundOfAShellWith500Children)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
