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
bool waitFor(const std::atomic<int>& counter, int atLeast, std::chrono::milliseconds limit = 2000ms) {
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
    std::atomic<int> batches{0};
    FileEventStream stream({dir}, [&] { ++batches; });
    ASSERT_TRUE(stream.isValid());

    int seen = 0;
    auto expectEvent = [&](const char* what, auto action) {
        action();
        EXPECT_TRUE(waitFor(batches, seen + 1)) << what;
        std::this_thread::sleep_for(20ms);
        seen = batches.load();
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
        std::function<void(const fs::path& home, const fs::path& dir)> make;
    };
    const Case cases[] = {
        {"one level", "later", [](auto&, auto& dir) { fs::create_directory(dir); }},
        {"three levels at once", "a/b/c", [](auto&, auto& dir) { fs::create_directories(dir); }},
        {"step by step", "x/y/z",
         [](auto& home, auto&) {
             fs::create_directory(home / "x");
             fs::create_directory(home / "x/y");
             fs::create_directory(home / "x/y/z");
         }},
        {"moved into place", "m/n",
         [](auto& home, auto& dir) {
             fs::create_directories(home / "tmp/n");
             fs::create_directory(home / "m");
             fs::rename(home / "tmp/n", dir);
         }},
        {"removed and made again", "again",
         [](auto&, auto& dir) {
             fs::create_directory(dir);
             std::this_thread::sleep_for(20ms);
             fs::remove(dir);
             std::this_thread::sleep_for(20ms);
             fs::create_directory(dir);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const fs::path dir = home.path() / c.folder;
        std::atomic<int> batches{0};
        FileEventStream stream({dir}, [&] { ++batches; });
        ASSERT_TRUE(stream.isValid());

        std::ofstream(home.path() / "unrelated.txt") << "x"; // the ancestor's own events are not reported
        fs::create_directory(home.path() / "unrelated");
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(batches.load(), 0);

        c.make(home.path(), dir);
        // Wait until the folder has its watch and the ancestor is let go.
        auto until = std::chrono::steady_clock::now() + 5s;
        while (stream.watchCount() != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(stream.watchCount(), 1u);
        ASSERT_TRUE(waitFor(batches, 1)) << "its appearance is reported, so its contents are read";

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
    std::ofstream(dir / "x.json") << "{}";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(batches.load(), 0);
    stream.stop();
}
