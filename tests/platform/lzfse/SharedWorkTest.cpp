// runShared hands every piece out exactly once, never waits on a helper that
// is busy elsewhere (jobs inside jobs, more jobs than helpers), and brings a
// piece's exception back to the caller. Large encodes built on it give the
// same stream whatever thread compressed which segment.

#include "platform/lzfse/Lzfse.h"
#include "platform/lzfse/SharedWork.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using namespace zorvik::lzfse;
using Bytes = std::vector<uint8_t>;

TEST(SharedWork, EveryPieceRunsExactlyOnce) {
    const size_t helpers = sharedHelpers();
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, helpers, helpers + 1, size_t{500}}) {
        std::vector<std::atomic<int>> runs(count);
        runShared(count, [&](size_t i) { runs[i].fetch_add(1); });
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
        _exit(sched_setaffinity(0, sizeof limited, &limited) == 0 ? int(usableCores()) : 255);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

TEST(SharedWork, UsableCoresFollowTheProcessorsTheProcessMayUse) {
    // A machine with eight processors and a process held to two of them must
    // not start seven helpers that only queue for those two.
    EXPECT_EQ(usableCoresWithin(1), 1);
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(usableCores(), size_t(CPU_COUNT(&mine)));
    if (CPU_COUNT(&mine) >= 2)
        EXPECT_EQ(usableCoresWithin(2), 2);
}

TEST(SharedWork, JobsInsideJobsAndManyCallersFinish) {
    // Every helper is taken by an outer piece that starts a job of its own:
    // those inner jobs must finish with whatever threads are left, the
    // callers included.
    std::atomic<int> inner{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            runShared(sharedHelpers() + 2, [&](size_t) { runShared(8, [&](size_t) { inner.fetch_add(1); }); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(inner.load(), int(4 * (sharedHelpers() + 2) * 8));
}

TEST(SharedWork, APiecesExceptionReachesTheCallerAfterAllPieces) {
    std::atomic<int> ran{0};
    EXPECT_THROW(runShared(64,
                           [&](size_t i) {
                               ran.fetch_add(1);
                               if (i == 5)
                                   throw std::runtime_error("piece 5");
                           }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
}

TEST(SharedWork, LargeEncodesDoNotDependOnTheThreads) {
    // Text repeating with small changes, as in a long scrollback, over
    // several segments with an uneven tail.
    Bytes input;
    const std::string unit = "[0,[[3,0,\"warning: unused value\"],[0,0,12]]],";
    for (size_t i = 0; input.size() < (5u << 20) + 17; ++i) {
        input.insert(input.end(), unit.begin(), unit.end());
        input.push_back(uint8_t('0' + i % 10));
    }
    input.resize((5u << 20) + 17);
    const Bytes alone = encode(input);
    std::vector<Bytes> together(6);
    std::vector<std::thread> threads;
    for (Bytes& out : together)
        threads.emplace_back([&] { out = encode(input); });
    for (std::thread& t : threads)
        t.join();
    for (const Bytes& out : together)
        EXPECT_TRUE(out == alone);
    const auto decoded = decode(alone, input.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(decoded.bytes == input);
    EXPECT_LT(alone.size(), input.size() / 20);
}

} // namespace
