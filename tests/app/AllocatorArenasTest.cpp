// The application keeps the allocator to a few arenas: threads that start
// after it (one reads each session's terminal) share them, instead of each
// taking an arena of its own that keeps memory after the thread is gone.
#include "QuietAppOptions.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The arenas the allocator has made, as malloc_info lists them.
int arenas() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;) {
        rest.remove_prefix(rest.find("<heap nr=") + 1);
        ++count;
    }
    std::free(text);
    return count;
}

TEST(AllocatorArenas, ThreadsStartedAfterTheApplicationShareAFewArenas) {
    zorvik::test::TempHome home;
    zorvik::ZorvikTerminalApp app{zorvik::test::quietOptions()};
    const int before = arenas();
    ASSERT_GT(before, 0);

    // Twenty threads, each holding a block the size of a terminal read at
    // once, so none can take over another's arena.
    constexpr int threads = 20;
    std::barrier allHold(threads + 1);
    std::barrier release(threads + 1);
    std::vector<std::thread> readers;
    for (int i = 0; i < threads; ++i)
        readers.emplace_back([&] {
            // Written through, so the compiler cannot leave the allocation out.
            char* volatile block = static_cast<char*>(std::malloc(64 * 1024));
            block[0] = 1;
            allHold.arrive_and_wait();
            release.arrive_and_wait();
            std::free(block);
        });
    allHold.arrive_and_wait();
    const int during = arenas();
    release.arrive_and_wait();
    for (std::thread& t : readers)
        t.join();
    EXPECT_LE(during, 4) << "arenas before the threads: " << before;
}

} // namespace
