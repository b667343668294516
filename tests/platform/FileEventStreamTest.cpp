#include "platform/FileEventStream.h"
#include "TempHome.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace zorvik;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Polls `counter`; the ceiling is far above what a loaded machine needs.
bool waitFor(const std::atomic<int>& counter, int atLeast, std::chrono::milliseconds limit = 60s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (counter.load() < atLeast && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    return counter.load() >= atLeast;
}
} // namespace

TEST(FileEventStream, ReportsCreationWriteRenameAndDeletion) {
    test::TempHome home;
    fs::path dir = home.path() / "state";
    fs::create_directories(dir);
    // A stream of its own for each change: none counts what the one before
    // it did.
    auto expectEvent = [&](const char* what, auto action) {
        std::atomic<int> batches{0};
        FileEventStream stream({dir}, [&] { ++batches; });
        ASSERT_TRUE(stream.isValid());
        action();
        EXPECT_TRUE(waitFor(batches, 1)) << what;
    };
    expectEvent("create", [&] { std::ofstream(dir / ".a.tmp") << "{}"; });
    expectEvent("rename", [&] { fs::rename(dir / ".a.tmp", dir / "a.json"); });
    expectEvent("modify", [&] { std::ofstream(dir / "a.json", std::ios::app) << " "; });
    expectEvent("delete", [&] { fs::remove(dir / "a.json"); });
}

// A folder that is not there yet, or goes away and comes back, is
// watched from the moment it exists, with nobody asking the stream to
// look again; only events of the listed folder are reported, and the
// ancestor waited on is let go once the folder has a watch.
TEST(FileEventStream, AMissingFolderIsWatchedFromTheMomentItIsMade) {
    struct Case {
        const char* name;
        const char* folder; // below the temporary home
        // `reported(n)` waits until the stream has reported n batches.
        std::function<void(const fs::path& home, const fs::path& dir, const std::function<void(int)>& reported)> make;
        int batches; // one for each appearance or disappearance of the folder
    };
    const Case cases[] = {
        {"one level", "later", [](auto&, auto& dir, auto&) { fs::create_directory(dir); }, 1},
        {"three levels at once", "a/b/c", [](auto&, auto& dir, auto&) { fs::create_directories(dir); }, 1},
        {"step by step", "x/y/z",
         [](auto& home, auto&, auto&) {
             fs::create_directory(home / "x");
             fs::create_directory(home / "x/y");
             fs::create_directory(home / "x/y/z");
         },
         1},
        {"moved into place", "m/n",
         [](auto& home, auto& dir, auto&) {
             fs::create_directories(home / "tmp/n");
             fs::create_directory(home / "m");
             fs::rename(home / "tmp/n", dir);
         },
         1},
        {"removed and made again", "again",
         [](auto&, auto& dir, auto& reported) {
             fs::create_directory(dir);
             reported(1); // watched
             fs::remove(dir);
             reported(2); // gone: the ancestor is waited on again
             fs::create_directory(dir);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const fs::path dir = home.path() / c.folder;
        std::atomic<int> batches{0};
        FileEventStream stream({dir}, [&] { ++batches; });
        ASSERT_TRUE(stream.isValid());

        // The ancestor's own events are not reported: read before the
        // folder's, they would count beside its batches.
        std::ofstream(home.path() / "unrelated.txt") << "x";
        fs::create_directory(home.path() / "unrelated");

        c.make(home.path(), dir, [&](int n) { ASSERT_TRUE(waitFor(batches, n)); });
        ASSERT_TRUE(waitFor(batches, c.batches)) << "its appearance is reported, so its contents are read";
        EXPECT_EQ(batches.load(), c.batches);
        // The folder has its watch and the ancestor is let go.
        EXPECT_EQ(stream.watchCount(), 1u);

        const int before = batches.load();
        std::ofstream(dir / "x.json") << "{}";
        EXPECT_TRUE(waitFor(batches, before + 1));
    }
}

TEST(FileEventStream, WatchMissingTakesAFolderTheCallerHasJustMade) {
    test::TempHome home;
    fs::path dir = home.path() / "later";
    std::atomic<int> batches{0};
    FileEventStream stream({dir}, [&] { ++batches; });
    EXPECT_FALSE(stream.watchMissing());
    fs::create_directories(dir);
    stream.watchMissing(); // true, unless the stream saw it first
    std::ofstream(dir / "x.json") << "{}";
    EXPECT_TRUE(waitFor(batches, 1));
}

TEST(FileEventStream, NoCallbackAfterStop) {
    test::TempHome home;
    fs::path dir = home.path() / "s";
    fs::create_directories(dir);
    std::atomic<int> batches{0};
    FileEventStream stream({dir}, [&] { ++batches; });
    stream.stop();
    // A stream still running sees the write: by then a stopped one that
    // still read would have seen it too.
    std::atomic<int> running{0};
    FileEventStream witness({dir}, [&] { ++running; });
    std::ofstream(dir / "x.json") << "{}";
    ASSERT_TRUE(waitFor(running, 1));
    EXPECT_EQ(batches.load(), 0);
    stream.stop();
}
