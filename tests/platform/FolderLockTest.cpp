// The settings folder's lock on the real kernel: held by one process at a
// time, let go when its holder ends however it ends, never inherited by a
// program the holder starts, and taken on a read-only folder too.
#include "Eventually.h"
#include "ReadOnlyFolder.h"
#include "ScopedEnv.h"
#include "TempHome.h"
#include "platform/FolderLock.h"
#include "platform/RuntimePlace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A forked process that takes the lock on `folder` once it reads a byte
// from `go`, writes whether it got it, and holds it until the parent lets
// it end. (Siblings inherit each other's pipes, so every signal is a byte,
// never an end of file.)
struct Contender {
    pid_t pid = -1;
    int result = -1; // read end: one byte, '1' taken or '0' not
    int release = -1; // write end: a byte lets it end

    Contender(const fs::path& folder, int go) {
        int results[2], releases[2];
        if (::pipe(results) != 0 || ::pipe(releases) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(results[0]);
            ::close(releases[1]);
            char c;
            while (::read(go, &c, 1) != 1) {
            }
            FolderLock lock(folder);
            const char taken = lock.take() ? '1' : '0';
            (void)!::write(results[1], &taken, 1);
            while (::read(releases[0], &c, 1) != 1) {
            }
            ::_exit(0);
        }
        ::close(results[1]);
        ::close(releases[0]);
        result = results[0];
        release = releases[1];
    }
    bool took() const {
        char c = 0;
        return ::read(result, &c, 1) == 1 && c == '1';
    }
    void end() {
        (void)!::write(release, "x", 1);
        reap();
    }
    void reap() {
        ::close(release);
        ::close(result);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(FolderLock, OneProcessHoldsItAndItsEndLetsItGoHoweverItEnds) {
    test::TempHome home;
    const fs::path folder = home.path() / "cfg";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    Contender holder(folder, go[0]);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ASSERT_TRUE(holder.took()) << "the folder is made for it";

    FolderLock later(folder);
    EXPECT_FALSE(later.take());
    EXPECT_FALSE(later.held());
    // Ended by the kernel, as a crash or the OOM killer ends it.
    ::kill(holder.pid, SIGKILL);
    holder.reap();
    EXPECT_TRUE(later.take());
    EXPECT_TRUE(later.take()) << "taking a held lock again holds it still";

    // Within one process two holders are two, as two launches are.
    FolderLock third(folder);
    EXPECT_FALSE(third.take());
    later.release();
    EXPECT_TRUE(third.take());
    ::close(go[0]);
    ::close(go[1]);
}

// Launches started at the same instant: exactly one takes the folder, every
// time.
TEST(FolderLock, LaunchesRacingForOneFolderLeaveExactlyOneHolder) {
    test::TempHome home;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new folder each round: the first take also makes it.
        const fs::path folder = home.path() / ("cfg-" + std::to_string(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<Contender> contenders;
        for (int i = 0; i < 4; ++i)
            contenders.emplace_back(folder, go[0]);
        // Every contender goes at once.
        ASSERT_EQ(::write(go[1], "xxxx", 4), 4);
        int holders = 0;
        for (const Contender& c : contenders)
            holders += c.took() ? 1 : 0;
        for (Contender& c : contenders)
            c.end();
        ::close(go[0]);
        ::close(go[1]);
        ASSERT_EQ(holders, 1);
    }
}

// A program the holder starts (a session's shell, a job left with nohup)
// does not hold the folder: once the holder lets go, the next launch runs
// though the program lives on.
TEST(FolderLock, AProgramTheHolderStartsDoesNotInheritTheLock) {
    test::TempHome home;
    const fs::path folder = home.path() / "cfg";
    FolderLock holder(folder);
    ASSERT_TRUE(holder.take());
    pid_t child = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);
    holder.release();
    // The program closes what it must not keep as it starts, a moment
    // after posix_spawn returns; then the folder is free while it runs.
    FolderLock next(folder);
    EXPECT_TRUE(test::eventually([&] { return next.take(); }));
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the program still runs";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A folder that cannot be written is locked all the same, and nothing is
// written into it or anywhere else.
TEST(FolderLock, AReadOnlyFolderIsLockedAsAWritableOneIs) {
    test::TempHome home;
    const fs::path runtime = home.path() / "run";
    const test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    const fs::path folder = home.path() / "cfg";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << "{}";
    test::ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.ok()) << "the folder could not be made read-only";
    FolderLock first(folder);
    FolderLock second(folder);
    EXPECT_TRUE(first.take());
    EXPECT_FALSE(second.take());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(runtime));
}

// A folder that cannot be made (a file stands where its parent would be)
// is locked at its runtime place, so launches still exclude each other.
TEST(FolderLock, AFolderThatCannotBeMadeIsLockedAtItsRuntimePlace) {
    test::TempHome home;
    const fs::path runtime = home.path() / "run";
    const test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    std::ofstream(home.path() / "a-file") << "";
    const fs::path folder = home.path() / "a-file" / "cfg";
    FolderLock first(folder);
    FolderLock second(folder);
    EXPECT_TRUE(first.take());
    EXPECT_FALSE(second.take());
    EXPECT_TRUE(fs::exists(RuntimePlace::of(folder, "folder.lock")));
    EXPECT_EQ(fs::status(runtime / "zorvik").permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
} // namespace zorvik
