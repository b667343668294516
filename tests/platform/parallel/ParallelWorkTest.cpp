// ParallelWork hands every piece out exactly once, never waits on a helper
// that is busy elsewhere (jobs inside jobs, more jobs than helpers), and
// brings a piece's exception back to the caller.

#include "platform/parallel/ParallelWork.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using zorvik::ParallelWork;

TEST(ParallelWork, EveryPieceRunsExactlyOnce) {
    const size_t helpers = ParallelWork::helpers();
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, helpers, helpers + 1, size_t{500}}) {
        std::vector<std::atomic<int>> runs(count);
        ParallelWork::run(count, [&](size_t i) { runs[i].fetch_add(1); });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
    }
}

// usableCores() in a child process limited to the first `cores` processors
// this one may use, as `taskset` would; -1 when the child failed.
int usableCoresWithin(int cores) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return -1;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &limited);
            ++taken;
        }
    const pid_t child = fork();
    if (child == 0)
        _exit(sched_setaffinity(0, sizeof limited, &limited) == 0 ? int(ParallelWork::usableCores()) : 255);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

TEST(ParallelWork, UsableCoresFollowTheProcessorsTheProcessMayUse) {
    // A machine with eight processors and a process held to two of them must
    // not start seven helpers that only queue for those two.
    EXPECT_EQ(usableCoresWithin(1), 1);
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(ParallelWork::usableCores(), size_t(CPU_COUNT(&mine)));
    if (CPU_COUNT(&mine) >= 2)
        EXPECT_EQ(usableCoresWithin(2), 2);
}

TEST(ParallelWork, JobsInsideJobsAndManyCallersFinish) {
    // Every helper is taken by an outer piece that starts a job of its own:
    // those inner jobs must finish with whatever threads are left, the
    // callers included.
    std::atomic<int> inner{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            ParallelWork::run(ParallelWork::helpers() + 2, [&](size_t) { ParallelWork::run(8, [&](size_t) { inner.fetch_add(1); }); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(inner.load(), int(4 * (ParallelWork::helpers() + 2) * 8));
}

TEST(ParallelWork, APiecesExceptionReachesTheCallerAfterAllPieces) {
    for (const bool alone : {false, true}) {
        std::optional<ParallelWork::Alone> scope;
        if (alone)
            scope.emplace();
        std::atomic<int> ran{0};
        EXPECT_THROW(ParallelWork::run(64,
                                       [&](size_t i) {
                                           ran.fetch_add(1);
                                           if (i == 5)
                                               throw std::runtime_error("piece 5");
                                       }),
                     std::runtime_error);
        EXPECT_EQ(ran.load(), 64) << (alone ? "alone" : "shared out");
    }
}

TEST(ParallelWork, AloneRunsEveryPieceOnItsOwnThreadInOrderUntilItEnds) {
    const std::thread::id caller = std::this_thread::get_id();
    const size_t shared = ParallelWork::helpers();
    std::vector<size_t> order;
    std::atomic<bool> elsewhere{false};
    {
        ParallelWork::Alone outer;
        {
            ParallelWork::Alone inner; // nested: the outer scope still holds after it
        }
        EXPECT_EQ(ParallelWork::helpers(), 0u);
        ParallelWork::run(50, [&](size_t i) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            order.push_back(i); // unguarded: only the caller may run a piece
        });
        // Another thread still shares its jobs out.
        size_t otherHelpers = 0;
        std::thread([&] { otherHelpers = ParallelWork::helpers(); }).join();
        EXPECT_EQ(otherHelpers, shared);
    }
    EXPECT_FALSE(elsewhere.load());
    std::vector<size_t> expected(50);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    // Once the scope is gone, this thread shares its jobs out again.
    EXPECT_EQ(ParallelWork::helpers(), shared);
}

} // namespace
