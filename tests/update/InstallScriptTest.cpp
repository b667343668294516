// The install script, run as the application runs it at quit: waiting for
// a process, swapping the bundle, logging, relaunching, and leaving the
// installed bundle in place whenever a step fails.
#include "update/CodeSignature.h"
#include "update/UpdateInstaller.h"

#include "platform/InfoPlist.h"

#include "BundleFixture.h"
#include "EventLoop.h"
#include "ProgramRuns.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include "TestFiles.h"

extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;
const std::string identifier = "com.zorvik.terminal.test";

using zorvik::test::readFile;

std::string versionAt(const fs::path& app) {
    return InfoPlist::value(app, "CFBundleShortVersionString").value_or("(none)");
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Its exit code once it has ended; -1 when a signal ended it, or when it
// was still running at the limit (which fails the test).
int reap(pid_t pid, const std::string& what) {
    const std::optional<int> status = test::reapWithin(pid, what);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// An installed 1.3.0 in a folder whose name has blanks and quotes, a
// staged 1.4.0 whose program leaves a marker when started, both signed
// by the same key.
struct Install {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path apps = root / "Apps with 'single' and \"double\" quotes";
    fs::path dest = apps / "Zorvik.app";
    fs::path updates = root / "Support folder" / "Updates";
    fs::path marker = root / "relaunched";
    Crypto::KeyPair key = Crypto::generateKey();
    UpdateInstaller installer{UpdateInstaller::Options{}};
    UpdateInstaller::Staged staged;

    Install() {
        CodeSignature::sign(test::smallBundle(apps, identifier, "1.3.0"), identifier, key.privateKey);
        // The running program's own bundle, compared with the staged copy.
        const fs::path running = test::smallBundle(root / "running", identifier, "1.3.0");
        CodeSignature::sign(running, identifier, key.privateKey);
        const fs::path app = test::smallBundle(updates / "staged" / "1.4.0", identifier, "1.4.0");
        test::writeFile(app / "Contents/bin/zorvik", "#!/bin/sh\necho relaunched > '" + marker.string() + "'\n");
        fs::permissions(app / "Contents/bin/zorvik", fs::perms(0755));
        CodeSignature::sign(app, identifier, key.privateKey);
        installer = UpdateInstaller({updates, running, std::nullopt});
        staged = {"1.4.0", app};
    }

    std::string log() const { return readFile(updates / "install.log"); }

    // The folder's entries beside the installed bundle.
    std::vector<std::string> siblings() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(apps))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the script to its end; without a process to wait for, it waits
    // for one that has ended already.
    int runScript(bool relaunch, std::optional<pid_t> waitFor) {
        if (!waitFor) {
            waitFor = spawn({"/bin/true"});
            reap(*waitFor, "/bin/true");
        }
        const auto started = installer.scheduleSwap(staged, dest, relaunch, waitFor);
        EXPECT_TRUE(std::holds_alternative<pid_t>(started)) << std::get<std::string>(started);
        if (!std::holds_alternative<pid_t>(started))
            return -1;
        return reap(std::get<pid_t>(started), (updates / "install.sh").string());
    }
};

TEST(InstallScript, SwapsOnceTheProcessHasExited) {
    Install in;
    const pid_t app = spawn({"/bin/sleep", "60"});
    const auto started = in.installer.scheduleSwap(in.staged, in.dest, true, app);
    ASSERT_TRUE(std::holds_alternative<pid_t>(started));
    ASSERT_TRUE(test::spinUntil([&] { return in.log().find("(relaunch=1)") != std::string::npos; }));
    EXPECT_EQ(versionAt(in.dest), "1.3.0") << "nothing moves while the process lives";

    ::kill(app, SIGTERM);
    reap(app, "/bin/sleep 60");
    EXPECT_EQ(reap(std::get<pid_t>(started), (in.updates / "install.sh").string()), 0);
    EXPECT_EQ(versionAt(in.dest), "1.4.0");
    EXPECT_EQ(in.siblings(), std::vector<std::string>{"Zorvik.app"}) << "no new or old copy left";
    EXPECT_FALSE(fs::exists(in.updates / "staged")) << "the staged copies go";
    EXPECT_TRUE(fs::exists(in.updates / "install.sh"));
    const std::string log = in.log();
    EXPECT_TRUE(log.starts_with("=== ")) << log;
    EXPECT_NE(log.find(" pid=" + std::to_string(app) + "\n    " + in.staged.app.string() + " -> " + in.dest.string() +
                       " (relaunch=1)\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("    installed\n    relaunching\n")) << log;
    EXPECT_TRUE(test::spinUntil([&] { return fs::exists(in.marker); })) << "the new version was started";
    EXPECT_EQ(CodeSignature::read(in.dest), (std::variant<CodeSignature::Identity, UpdateError>(CodeSignature::Identity{
                                                identifier, CodeSignature::teamIdentifier(in.key.publicKey)})));
}

TEST(InstallScript, Outcomes) {
    struct Case {
        const char* name;
        std::function<void(Install&)> before;
        bool relaunch;
        int status;
        std::string installed; // version at the destination afterwards
        std::string logEnd;
        bool stagedRemains;
    };
    const Case cases[] = {
        {"no relaunch", [](Install&) {}, false, 0, "1.4.0", "    installed\n", false},
        {"destination missing", [](Install& in) { fs::remove_all(in.dest); }, false, 0, "1.4.0", "    installed\n",
         false},
        {"staged outside the updates folder: only the copy goes",
         [](Install& in) {
             const fs::path elsewhere = in.root / "staged" / "1.4.0";
             fs::create_directories(elsewhere.parent_path());
             fs::rename(in.staged.app.parent_path(), elsewhere);
             in.staged.app = elsewhere / "Zorvik.app";
         },
         false, 0, "1.4.0", "    installed\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install in;
        c.before(in);
        EXPECT_EQ(in.runScript(c.relaunch, std::nullopt), c.status);
        EXPECT_EQ(versionAt(in.dest), c.installed);
        EXPECT_TRUE(in.log().ends_with(c.logEnd)) << in.log();
        EXPECT_EQ(fs::exists(in.staged.app), c.stagedRemains);
        EXPECT_FALSE(fs::exists(in.marker));
    }
}

TEST(InstallScript, GivesUpOnAProcessThatNeverEnds) {
    Install in;
    // A `sleep` that returns at once makes the 1200 polls take no time.
    const fs::path stubs = in.root / "stubs";
    fs::create_directories(stubs);
    fs::create_symlink("/bin/true", stubs / "sleep");
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", (stubs.string() + ":" + oldPath).c_str(), 1);
    const int status = in.runScript(true, ::getpid());
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(in.log().ends_with("!!  gave up waiting for pid " + std::to_string(::getpid()) + "\n")) << in.log();
    EXPECT_EQ(versionAt(in.dest), "1.3.0");
    EXPECT_TRUE(fs::exists(in.staged.app)) << "kept for the next launch";

    // The log keeps every run.
    EXPECT_EQ(in.runScript(false, std::nullopt), 0);
    const std::string log = in.log();
    std::size_t runs = 0;
    for (std::size_t at = 0; (at = log.find("=== ", at)) != std::string::npos; at += 4)
        runs += at == 0 || log[at - 1] == '\n';
    EXPECT_EQ(runs, 2u) << log;
    EXPECT_TRUE(log.ends_with("    installed\n"));
}

TEST(InstallScript, AnUnwritableFolderKeepsTheInstalledBundle) {
    Install in;
    // Root writes anywhere a mode allows; an immutable folder stops it too.
    ::chmod(in.apps.c_str(), 0555);
    const bool immutable = test::runToEnd("/usr/bin/chattr", {"chattr", "+i", in.apps.string()}).status == 0;
    const bool stopped = ::access(in.apps.c_str(), W_OK) != 0 || immutable;
    if (!stopped) {
        ::chmod(in.apps.c_str(), 0755);
        GTEST_SKIP() << "nothing here keeps this user from writing to a folder";
    }
    const int status = in.runScript(false, std::nullopt);
    if (immutable)
        test::runToEnd("/usr/bin/chattr", {"chattr", "-i", in.apps.string()});
    ::chmod(in.apps.c_str(), 0755);
    EXPECT_EQ(status, 1);
    EXPECT_NE(in.log().find("!!  could not copy the staged app into place\n"), std::string::npos) << in.log();
    EXPECT_EQ(versionAt(in.dest), "1.3.0");
    EXPECT_EQ(in.siblings(), std::vector<std::string>{"Zorvik.app"});
    EXPECT_TRUE(fs::exists(in.staged.app));
}

TEST(InstallScript, ACopyChangedSinceStagingIsNeverInstalled) {
    Install in;
    test::writeFile(in.staged.app / "Contents/bin/zorvik", "#!/bin/sh\necho changed\n");
    const auto started = in.installer.scheduleSwap(in.staged, in.dest, true, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_EQ(std::get<std::string>(started),
              "The staged update was changed after it was checked, so it was discarded. The downloaded app's code "
              "signature could not be verified: Contents/bin/zorvik was changed after signing");
    EXPECT_FALSE(fs::exists(in.updates / "staged"));
    EXPECT_FALSE(fs::exists(in.updates / "install.sh"));
    EXPECT_EQ(versionAt(in.dest), "1.3.0");
}

// A link left at the script's name (by anyone who could write the updates
// folder) is replaced: the file it leads to is never written, and what runs
// is the script Zorvik wrote.
TEST(InstallScript, ALinkAtTheScriptsNameIsReplacedNotWrittenThrough) {
    Install in;
    const fs::path outside = in.root / "outside.sh";
    test::writeFile(outside, "#!/bin/sh\necho not this\n");
    ::chmod(outside.c_str(), 0700);
    fs::create_directories(in.updates);
    fs::create_symlink(outside, in.updates / "install.sh");

    EXPECT_EQ(in.runScript(false, std::nullopt), 0) << in.log();
    EXPECT_EQ(versionAt(in.dest), "1.4.0");
    EXPECT_EQ(readFile(outside), "#!/bin/sh\necho not this\n");
    EXPECT_EQ(test::permissionsOf(outside), 0700u);
    const mode_t script = test::entryModeOf(in.updates / "install.sh");
    EXPECT_TRUE(S_ISREG(script));
    EXPECT_EQ(script & 07777, 0755u);
}

} // namespace
} // namespace zorvik
