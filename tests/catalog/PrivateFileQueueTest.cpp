// A file written on a worker thread: the last data asked for wins, data
// asked for while an earlier write is under way replaces what still
// waits, those who wait see what they asked for on disk, a failure is
// reported once, and destroying the queue finishes what was asked, unless
// the waits were bounded and the disk outlasts the bound.
#include "catalog/PrivateFileQueue.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZORVIK_TEST_LEAK_CHECK 1
#endif

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

std::string readFileText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PrivateFileQueue, DataAskedForDuringAWriteReplacesWhatWaitsAndTheLastWins) {
    test::TempHome home;
    const fs::path file = home.path() / "z" / "state.json";
    // The first write is held until released, so that the next ones are
    // asked for while it is under way.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<std::string> written;
    PrivateFileQueue queue(file, "test.private-file-queue",
                           [&](std::string_view data, const fs::path& path, const PrivateFile::StillCurrent&) {
        bool first = false;
        {
            std::lock_guard guard(lock);
            first = written.empty();
            written.emplace_back(data);
        }
        if (first) {
            entered.set_value();
            released.wait();
        }
        PrivateFile::write(data, path);
    });

    queue.write("0");
    entered.get_future().wait();
    std::vector<std::string> seen(2);
    std::promise<void> bothSeen;
    queue.write("1");
    queue.afterWrites([&](const auto&) { seen[0] = readFileText(file); });
    queue.write("2");
    queue.write("3");
    queue.afterWrites([&](const auto&) {
        seen[1] = readFileText(file);
        bothSeen.set_value();
    });
    release.set_value();
    bothSeen.get_future().wait();
    // "1" and "2" were never written: they waited, and "3" replaced them.
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(written, (std::vector<std::string>{"0", "3"}));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "3"}));

    queue.write("4");
    queue.wait();
    EXPECT_EQ(readFileText(file), "4");
    // Nothing waits now: the callback runs at once, on this thread.
    bool ranHere = false;
    queue.afterWrites([&](const auto&) { ranHere = true; });
    EXPECT_TRUE(ranHere);
}

TEST(PrivateFileQueue, AFailedWriteIsReportedOnceAndLeavesTheFileAsItWas) {
    test::TempHome home;
    const fs::path file = home.path() / "z" / "state.json";
    bool failing = true;
    PrivateFileQueue queue(file, "test.private-file-queue",
                           [&](std::string_view data, const fs::path& path, const PrivateFile::StillCurrent&) {
        if (failing)
            throw PrivateFileError("The disk is full.", ENOSPC);
        PrivateFile::write(data, path);
    });
    queue.write("x");
    std::promise<PrivateFileQueue::Outcome> failed;
    queue.afterWrites([&](const PrivateFileQueue::Outcome& outcome) { failed.set_value(outcome); });
    EXPECT_EQ(failed.get_future().get(), "The disk is full.") << "the waiter learns the write failed";
    queue.wait();
    EXPECT_TRUE(queue.takeFailure());
    EXPECT_FALSE(queue.takeFailure()) << "reported once";
    EXPECT_FALSE(fs::exists(file));

    failing = false;
    queue.write("y");
    queue.wait();
    EXPECT_FALSE(queue.takeFailure());
    EXPECT_EQ(readFileText(file), "y");
    PrivateFileQueue::Outcome after = "not run";
    queue.afterWrites([&](const PrivateFileQueue::Outcome& outcome) { after = outcome; });
    EXPECT_EQ(after, std::nullopt) << "the last write reached the disk";
}

// A file reached through a link is written where the link leads, and only
// while the asker's check allows: one it stops leaves the file as it was
// and is no failure (the asker knows), and data asked for later carries
// its own check.
TEST(PrivateFileQueue, AWriteGoesWhereItIsAskedAndOnlyWhileItsCheckAllows) {
    test::TempHome home;
    const fs::path real = home.path() / "dotfiles" / "config.json";
    const fs::path link = home.path() / "z" / "config.json";
    fs::create_directories(real.parent_path());
    PrivateFile::write("old", real, {.ownFolder = false});
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);
    PrivateFileQueue queue(link, "test.private-file-queue");
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        int asked = 0;
        queue.write(allowed ? "new" : "stopped", real, [&] {
            ++asked;
            return allowed;
        });
        queue.wait();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(queue.takeFailure());
        EXPECT_EQ(readFileText(real), allowed ? "new" : "old");
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
    }
}

TEST(PrivateFileQueue, GoingAwayFinishesWhatWasAskedFor) {
    test::TempHome home;
    const fs::path file = home.path() / "z" / "state.json";
    {
        PrivateFileQueue queue(file, "test.private-file-queue");
        queue.write(std::string(1 << 20, 'a'));
        queue.write("last");
    }
    EXPECT_EQ(readFileText(file), "last");
}

// A disk that holds a write past the quit's bound: every wait ends at the
// bound saying the writes did not end, the queue goes without joining the
// thread the disk holds, and no one is told how that write ends; the write
// itself still lands once the disk answers. Without a bound a wait lasts
// until the write ends.
TEST(PrivateFileQueue, WaitsBoundedAtQuitEndAtTheBoundAndLeaveTheHeldWriteBehind) {
    test::TempHome home;
    const fs::path file = home.path() / "z" / "config.json";
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    auto queue = std::make_unique<PrivateFileQueue>(
        file, "test.private-file-queue",
        [&entered, released](std::string_view data, const fs::path& path, const PrivateFile::StillCurrent&) {
            entered.set_value();
            released.wait();
            PrivateFile::write(data, path);
        });
    queue->write("held");
    entered.get_future().wait();
    auto told = std::make_shared<std::atomic<int>>(0);
    queue->afterWrites([told](const PrivateFileQueue::Outcome&) { ++*told; });

    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    queue->waitNoLaterThan(bound);
    EXPECT_FALSE(queue->wait()) << "the write had not ended";
    EXPECT_GE(std::chrono::steady_clock::now(), bound) << "the wait gave up before its bound";
    EXPECT_FALSE(queue->wait()) << "past the bound a wait ends at once";
    queue.reset(); // returns although the disk still holds the write
    EXPECT_FALSE(fs::exists(file));

    release.set_value();
    const auto landedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFileText(file) != "held" && std::chrono::steady_clock::now() < landedBy)
        std::this_thread::yield();
    EXPECT_EQ(readFileText(file), "held") << "the write left behind still lands";
    EXPECT_EQ(*told, 0) << "no one is left to be told";
}

// The queue a held write outlived stays reachable for the rest of the
// process, so a sanitizer's leak check finds nothing lost: neither while
// the disk holds the write nor once it has landed. Its thread is never
// joined, and more than one queue can be left so.
TEST(PrivateFileQueue, AQueueLeftToAHeldWriteIsNotLost) {
    test::TempHome home;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<fs::path> files;
    for (int n = 0; n < 2; ++n) {
        files.push_back(home.path() / "z" / ("left-" + std::to_string(n) + ".json"));
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> writing = entered->get_future();
        auto queue = std::make_unique<PrivateFileQueue>(
            files.back(), "test.private-file-queue",
            [entered, released](std::string_view data, const fs::path& path, const PrivateFile::StillCurrent&) {
                entered->set_value();
                released.wait();
                PrivateFile::write(data, path);
            });
        queue->write("held " + std::to_string(n));
        writing.wait();
        queue->waitNoLaterThan(std::chrono::steady_clock::now());
        queue.reset();
    }
#ifdef ZORVIK_TEST_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a queue left to the disk was lost while it held the write";
#endif
    release.set_value();
    for (int n = 0; n < 2; ++n) {
        const auto landedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (readFileText(files[n]) != "held " + std::to_string(n) && std::chrono::steady_clock::now() < landedBy)
            std::this_thread::yield();
        EXPECT_EQ(readFileText(files[n]), "held " + std::to_string(n)) << "the write left behind still lands";
    }
#ifdef ZORVIK_TEST_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a queue left to the disk was lost once its write landed";
#endif
}

TEST(PrivateFileQueue, AWaitBoundedLaterThanTheWriteSeesItEnd) {
    test::TempHome home;
    const fs::path file = home.path() / "z" / "state.json";
    PrivateFileQueue queue(file, "test.private-file-queue");
    queue.waitNoLaterThan(std::chrono::steady_clock::now() + std::chrono::minutes(10));
    queue.write("quick");
    EXPECT_TRUE(queue.wait());
    EXPECT_EQ(readFileText(file), "quick");
}

} // namespace
