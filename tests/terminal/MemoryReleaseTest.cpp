#include "EventLoop.h"
#include "SessionTerminalViewTestSupport.h"
#include "terminal/MemoryRelease.h"
#include "terminal/PtyFork.h"
#include "terminal/PtyProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace zorvik;

namespace {

// The process's resident memory, in bytes.
std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// Closing a session hands the heap freed before it back to the system: 24 MB
// of small blocks, of which every sixteenth stays (so the heap cannot shrink
// from its top by itself), leave the resident memory once the trim has run.
TEST(MemoryRelease, ClosingASessionGivesFreedHeapBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator and its quarantine keep freed memory resident";
#endif
    auto session = std::make_unique<test::ViewInWindow>();
    constexpr std::size_t blockSize = 4096, blocks = 6 * 1024;
    std::vector<char*> held;
    held.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        held.push_back(static_cast<char*>(std::malloc(blockSize)));
        std::memset(held.back(), int(i), blockSize);
    }
    const std::size_t filled = residentBytes();
    std::vector<char*> kept;
    for (std::size_t i = 0; i < blocks; ++i) {
        if (i % 16 == 15)
            kept.push_back(held[i]);
        else
            std::free(held[i]);
    }
    // The allocator keeps what was freed for reuse.
    ASSERT_GT(residentBytes() + 8 * 1024 * 1024, filled);

    const std::uint64_t before = memoryRelease::completed();
    session.reset();
    ASSERT_TRUE(test::spinUntil([&] { return memoryRelease::completed() > before; }));
    EXPECT_LT(residentBytes() + 12 * 1024 * 1024, filled);
    for (char* block : kept)
        std::free(block);
}

// Requests made together are served by one trim.
TEST(MemoryRelease, RequestsCloseTogetherShareOneTrim) {
    const std::uint64_t before = memoryRelease::completed();
    for (int i = 0; i < 50; ++i)
        memoryRelease::soon();
    ASSERT_TRUE(test::spinUntil([&] { return memoryRelease::completed() > before; }));
    test::drainMainQueue();
    EXPECT_EQ(memoryRelease::completed(), before + 1);
}

// While a session floods its terminal, a trim asked for waits: the memory
// freed is what the flood's scrollback takes next, and the trim would hold
// the allocator's locks against the busy main thread. Once the flood ends
// the trim runs.
TEST(MemoryRelease, ATrimWaitsWhileASessionPrintsHard) {
    struct CountingView : PtyProcessDelegate {
        std::uint64_t bytes = 0;
        std::uint64_t bytesWhenTrimmed = 0;
        std::uint64_t trimsBefore = memoryRelease::completed();
        PtyWindowSize ptyWindowSize() override { return {24, 80, 0, 0}; }
        void ptyDidRead(std::string_view data) override {
            bytes += data.size();
            if (memoryRelease::completed() > trimsBefore && bytesWhenTrimmed == 0)
                bytesWhenTrimmed = bytes;
        }
        void ptyDidExit() override {}
    } view;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process(turns);
    process.setDelegate(&view);
    PtyForkRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", "stty raw -echo; exec yes 'building the world, one line at a time'"};
    request.environment = {"PATH=/usr/bin:/bin"};
    PtyForkResult child = forkPty(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    process.connect(child.master, child.pid);
    ASSERT_TRUE(test::spinUntil([&] { return view.bytes > 0; }));

    const std::uint64_t waitsBefore = memoryRelease::postponed();
    memoryRelease::soon();
    ASSERT_TRUE(test::spinUntil([&] { return memoryRelease::postponed() > waitsBefore; }));
    EXPECT_EQ(view.bytesWhenTrimmed, 0u) << "trimmed while the flood went on";
    EXPECT_EQ(memoryRelease::completed(), view.trimsBefore);

    process.terminate();
    EXPECT_TRUE(test::spinUntil([&] { return memoryRelease::completed() > view.trimsBefore; }));
}

// A trim that comes due while a hold lives (as a live update holds one on
// each side) waits for the hold's end, then runs.
TEST(MemoryRelease, ATrimWaitsForTheHoldsToEnd) {
    const std::uint64_t before = memoryRelease::completed();
    const std::uint64_t deferredBefore = memoryRelease::deferred();
    auto outer = std::make_unique<memoryRelease::Hold>();
    auto inner = std::make_unique<memoryRelease::Hold>();
    EXPECT_TRUE(memoryRelease::held());
    memoryRelease::soon();
    ASSERT_TRUE(test::spinUntil([&] { return memoryRelease::deferred() > deferredBefore; }));
    EXPECT_EQ(memoryRelease::completed(), before) << "trimmed while held";

    inner.reset();
    test::drainMainQueue();
    EXPECT_EQ(memoryRelease::completed(), before) << "trimmed while one hold was left";
    // The last hold may end on a worker, as the object that keeps it may.
    std::thread([&outer] { outer.reset(); }).join();
    EXPECT_FALSE(memoryRelease::held());
    EXPECT_TRUE(test::spinUntil([&] { return memoryRelease::completed() > before; }));
}

} // namespace
