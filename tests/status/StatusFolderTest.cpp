#include "status/StatusFolder.h"
#include "TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {
void touch(const fs::path& p, std::chrono::system_clock::time_point when) {
    if (!fs::exists(p))
        std::ofstream(p) << "{}";
    const auto secs = std::chrono::system_clock::to_time_t(when);
    utimbuf t{secs, secs};
    ::utime(p.c_str(), &t);
}
mode_t folderModeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
} // namespace

TEST(StatusFolder, Paths) {
    test::TempHome home;
    auto dirs = StatusFolder::stateDirs();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], home.path() / ".zorvik/session-status/state");
    EXPECT_EQ(dirs[1], home.path() / ".claude/session-status/state");
    EXPECT_EQ(StatusFolder::heartbeatPath("antigravity"), home.path() / ".zorvik/session-status/plugin-antigravity.json");
    EXPECT_FALSE(fs::exists(StatusFolder::heartbeatPath("antigravity")));
}

TEST(StatusFolder, EnsureStateDirCreatesPrivatelyAndLeavesExistingAlone) {
    test::TempHome home;
    StatusFolder::ensureStateDir();
    auto state = StatusFolder::stateDirs()[0];
    ASSERT_TRUE(fs::is_directory(state));
    EXPECT_EQ(folderModeOf(state), 0700u);
    EXPECT_EQ(folderModeOf(home.path() / ".zorvik"), 0700u);
    ::chmod(state.c_str(), 0755);
    StatusFolder::ensureStateDir();
    EXPECT_EQ(folderModeOf(state), 0755u);
}

TEST(StatusFolder, OrphanSweepRemovesOnlyDayOldJsonFiles) {
    test::TempHome home;
    StatusFolder::ensureStateDir();
    auto state = StatusFolder::stateDirs()[0];
    const auto now = std::chrono::system_clock::now();
    using std::chrono::seconds;
    touch(state / "old.json", now - seconds(86401));
    touch(state / "old.agents.json", now - seconds(86401));
    touch(state / "fresh.json", now - seconds(86399));
    touch(state / "old.txt", now - seconds(900000));
    fs::create_directory(state / "dir.json");
    touch(state / "dir.json", now - seconds(900000));
    StatusFolder::sweepOrphans(now);
    EXPECT_FALSE(fs::exists(state / "old.json"));
    EXPECT_FALSE(fs::exists(state / "old.agents.json"));
    EXPECT_TRUE(fs::exists(state / "fresh.json"));
    EXPECT_TRUE(fs::exists(state / "old.txt"));
    EXPECT_TRUE(fs::is_directory(state / "dir.json"));
}

TEST(StatusFolder, NothingIsSweptThroughALinkedStatusFolder) {
    // The state folder, or one above it, is a link to another folder whose
    // day-old files are not status records of ours.
    struct Case {
        const char* what;
        fs::path link; // relative to home
        fs::path stateBelowTarget;
    };
    const Case cases[] = {
        {"state folder linked", ".zorvik/session-status/state", ""},
        {"status folder linked", ".zorvik/session-status", "state"},
        {"top folder linked", ".zorvik", "session-status/state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const fs::path elsewhere = home.path() / "elsewhere";
        fs::create_directories(elsewhere / c.stateBelowTarget);
        const fs::path notes = elsewhere / c.stateBelowTarget / "notes.json";
        const auto now = std::chrono::system_clock::now();
        touch(notes, now - std::chrono::hours(48));
        fs::create_directories((home.path() / c.link).parent_path());
        fs::create_directory_symlink(elsewhere, home.path() / c.link);
        ASSERT_TRUE(fs::exists(StatusFolder::stateDirs()[0] / "notes.json"));
        StatusFolder::sweepOrphans(now);
        EXPECT_TRUE(fs::exists(notes));
    }
    // Its own real folder is swept as before.
    test::TempHome home;
    StatusFolder::ensureStateDir();
    const auto now = std::chrono::system_clock::now();
    touch(StatusFolder::stateDirs()[0] / "old.json", now - std::chrono::hours(48));
    StatusFolder::sweepOrphans(now);
    EXPECT_FALSE(fs::exists(StatusFolder::stateDirs()[0] / "old.json"));
}

TEST(StatusFolder, LegacySweepRemovesOnlyAnEmptyStateFolder) {
    test::TempHome home;
    StatusFolder::sweepLegacy(); // absent: nothing happens
    auto legacy = StatusFolder::stateDirs()[1];
    fs::create_directories(legacy);
    touch(legacy / "stale.json", std::chrono::system_clock::now() - std::chrono::hours(100));
    StatusFolder::sweepLegacy();
    EXPECT_TRUE(fs::exists(legacy / "stale.json"));
    fs::remove(legacy / "stale.json");
    StatusFolder::sweepLegacy();
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::is_directory(legacy.parent_path()));
}
