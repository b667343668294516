/*
 * Exercises the agent plugins from installation to repair: the registry, health and heartbeats,
 * and the reconcile that restores plugin files in the background. Tests that touch files do so
 * under a home fixture they create first. The reconcile runs on a worker, so a test waits for it
 * before looking at the files. The spacing between reconciles and the time at which sessions were
 * carried over belong to the process, not to a test; tests therefore force a run when they need
 * one and clear that time when they have set it.
 */
#include "ClaudeHome.h"
#include "FakeAgentIntegration.h"
#include "status/StatusFolder.h"
#include "status/integrations/AgentIntegrations.h"
#include "platform/AppVersion.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/ClaudeIntegration.h"
#include "status/integrations/IntegrationFiles.h"
#include "status/integrations/ReconcileGate.h"

#include "catalog/AgentReconcileHooks.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>
#include <sys/stat.h>
#include <tuple>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// The positions are part of the contract, as later code reads them by index. The final cast shows
// that the lookup hands out the concrete Claude class and not merely something of the same kind.
TEST(AgentIntegrations, RegistryOrderAndLookup) {
    const auto& all = AgentIntegrations::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->kind(), AgentKind::claude);
    EXPECT_EQ(all[1]->kind(), AgentKind::codex);
    EXPECT_EQ(all[2]->kind(), AgentKind::antigravity);
    for (AgentKind kind : allAgentKinds())
        EXPECT_EQ(AgentIntegrations::integration(kind)->kind(), kind);
    EXPECT_NE(dynamic_cast<const ClaudeIntegration*>(AgentIntegrations::integration(AgentKind::claude)), nullptr);
}

TEST(AgentIntegrations, AnInstalledPluginMakesItsAgentRelevant) {
    ClaudeHome h;
    ClaudeIntegration().install();
    // Only the front entry is checked, so the test holds whether or not other agents count as
    // relevant too.
    const auto relevant = AgentIntegrations::relevant();
    ASSERT_FALSE(relevant.empty());
    EXPECT_EQ(relevant.front(), AgentIntegrations::integration(AgentKind::claude));
}

TEST(AgentIntegrations, TheBannerListsEveryAgentUnlessOnePluginWorks) {
    FakeAgents agents;
    // One working plugin empties the list for every agent, Codex included. Once Claude is switched
    // off none works, and the list names both, even the one that is installed.
    const std::vector<const AgentIntegration*> both{&agents.claude, &agents.codex};
    agents.claude.installed = true;
    EXPECT_TRUE(AgentIntegrations::needingSetup(both).empty());
    agents.claude.disabled = true; // installed but switched off: it does not work
    EXPECT_EQ(AgentIntegrations::needingSetup(both), (std::vector<AgentKind>{AgentKind::claude, AgentKind::codex}));
}

TEST(AgentIntegrations, ReconcileSpacingAndForcing) {
    // Times are passed in, so the spacing is tested without sleeping. After the admission at 31 s,
    // the request at 36 s comes only 5 s later and passes because of the clear. It also starts a
    // new interval, which is why 37 s is refused.
    ReconcileGate gate;
    const auto t0 = Clock::now();
    EXPECT_TRUE(gate.admit(t0));             // the first of a process always runs
    EXPECT_FALSE(gate.admit(t0 + seconds(10)));
    EXPECT_FALSE(gate.admit(t0 - seconds(5))); // the clock moved back
    EXPECT_TRUE(gate.admit(t0 + seconds(31)));
    // A change of the Claude folders 5 s later clears the time first.
    gate.clear();
    EXPECT_TRUE(gate.admit(t0 + seconds(36)));
    EXPECT_FALSE(gate.admit(t0 + seconds(37)));
}

TEST(AgentIntegrations, BackgroundReconcileRestoresADeletedFileOnlyWhenAdmitted) {
    ClaudeHome h;
    // This second root exists before the install, and the file deleted below belongs to the plugin
    // copy inside it.
    const fs::path second = h.root / ".claude-second";
    fs::create_directories(second / "todos");
    ClaudeIntegration().install();
    const fs::path lost = second / "skills/zorvik/mcp/server.js";

    // Forcing makes this first run independent of whatever earlier tests did to the shared gate.
    // The run then counts as the latest one, against which the next request is too soon.
    AgentIntegrations::forceNextReconcile();
    AgentIntegrations::reconcileInBackground(); // admitted
    AgentIntegrations::waitForReconcile();
    fs::remove(lost);
    AgentIntegrations::reconcileInBackground(); // too soon: nothing runs
    // Waiting even after a refused request makes the missing file a result and not a matter of
    // timing.
    AgentIntegrations::waitForReconcile();
    EXPECT_FALSE(fs::exists(lost));

    // The settings' folder-change request goes through the installed hooks.
    AgentIntegrations::connectLayers();
    // The force lifts the spacing that refused the request above, so the restored file shows that
    // both calls got through.
    AgentReconcileHooks::forceNextReconcile();
    AgentReconcileHooks::reconcileInBackground();
    AgentIntegrations::waitForReconcile();
    EXPECT_TRUE(fs::exists(lost));
}

TEST(AgentIntegrations, ACommittedLiveUpdateRefreshesAndQuietsOlderBeats) {
    ClaudeHome h;
    const ClaudeIntegration claude{};
    claude.install();
    // The beat is dated 5 s back so that it is clearly older than the time the commit records.
    const auto beforeCommit = Clock::now() - seconds(5);
    // Heartbeat files hold the time as whole milliseconds since the epoch.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(beforeCommit.time_since_epoch()).count();
    writeFile(StatusFolder::heartbeatPath("claude"), nlohmann::json{{"version", "0.0.1"}, {"ts", ms}}.dump());
    EXPECT_TRUE(claude.health().isBroken()); // open sessions run 0.0.1's hooks
    fs::remove(h.claude / "skills/zorvik/hooks/lib.js");

    // Whether or not this is admitted, the gate has a recent run afterwards, so a commit that kept
    // to the spacing would be refused.
    AgentIntegrations::reconcileInBackground(); // whatever the gate says, the commit runs one
    AgentIntegrations::waitForReconcile();
    AgentIntegrations::liveUpdateCommitted();
    AgentIntegrations::waitForReconcile();
    EXPECT_TRUE(fs::exists(h.claude / "skills/zorvik/hooks/lib.js"));
    ASSERT_TRUE(AgentIntegrations::sessionsCarriedOverAt());
    EXPECT_GT(*AgentIntegrations::sessionsCarriedOverAt(), beforeCommit);
    // The beat predates the carried-over sessions, so it says nothing about them.
    EXPECT_EQ(claude.health(), IntegrationHealth::installed());
    // The time outlives this test and would go on silencing older beats in later ones.
    AgentIntegrations::setSessionsCarriedOverAt(std::nullopt);
}

TEST(AgentIntegrations, BackgroundReconcileSweepsTheStatusDirectory) {
    ClaudeHome h;
    StatusFolder::ensureStateDir();
    const fs::path orphan = StatusFolder::stateDirs()[0] / "old.json";
    writeFile(orphan, "{}");
    // The file is aged through its modification time, 25 hours back, so the sweep sees an old
    // state file at once.
    setMTime(orphan, Clock::now() - std::chrono::hours(25));
    // The second state directory is left empty, and the sweep is expected to remove the directory
    // itself.
    fs::create_directories(StatusFolder::stateDirs()[1]);
    AgentIntegrations::forceNextReconcile();
    AgentIntegrations::reconcileInBackground();
    AgentIntegrations::waitForReconcile();
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(StatusFolder::stateDirs()[1]));
}

TEST(AgentIntegrations, StaleHookVersion) {
    // The beat ran 1.4.0. Against 1.5.0 it is stale, unless the sessions were carried over after
    // it: 60 s later silences it, 60 s earlier does not, because the beat then comes from a
    // session already carried over. Equal versions or no beat give nothing to report.
    const auto beatAt = Clock::now() - seconds(600);
    const HookRun beat{"1.4.0", beatAt};
    EXPECT_EQ(AgentIntegrations::staleHookVersion(beat, "1.5.0", std::nullopt), "1.4.0");
    EXPECT_EQ(AgentIntegrations::staleHookVersion(beat, "1.5.0", beatAt + seconds(60)), std::nullopt);
    EXPECT_EQ(AgentIntegrations::staleHookVersion(beat, "1.5.0", beatAt - seconds(60)), "1.4.0");
    EXPECT_EQ(AgentIntegrations::staleHookVersion(beat, "1.4.0", std::nullopt), std::nullopt);
    EXPECT_EQ(AgentIntegrations::staleHookVersion(std::nullopt, "1.5.0", std::nullopt), std::nullopt);
}

TEST(AgentIntegrations, ValidConversationID) {
    // 64 characters is the longest accepted ID, and one more is refused.
    const std::string max(64, 'a');
    for (const std::string ok : {std::string("abc-123_x.y"), max, std::string("A")})
        EXPECT_EQ(IntegrationFiles::validConversationID(ok), ok);
    // Dots are allowed within an ID, as in "x.y" above, but "." and ".." alone are refused: as
    // path components they name directories. Separators, spaces, line breaks, shell characters and
    // non-ASCII letters are refused as well.
    for (const std::string bad : {std::string(""), max + "a", std::string("a b"), std::string("a/b"),
                                  std::string("caf\xc3\xa9"), std::string("a;b"), std::string("a\nb"),
                                  std::string(".."), std::string("."), std::string("$(id)")})
        EXPECT_EQ(IntegrationFiles::validConversationID(bad), std::nullopt) << bad;
}

TEST(AgentIntegrations, ButtonTitles) {
    EXPECT_EQ(IntegrationHealth::notInstalled().buttonTitle(AgentKind::codex), "Set up Codex Integration");
    EXPECT_EQ(IntegrationHealth::broken({"x"}).buttonTitle(AgentKind::codex), "Repair Codex Integration");
    for (AgentKind kind : allAgentKinds())
        EXPECT_EQ(IntegrationHealth::installed().buttonTitle(kind), "Re-run setup");
    // Equality covers the problems in their order, so the same two problems swapped make a
    // different health.
    EXPECT_NE(IntegrationHealth::broken({"a", "b"}), IntegrationHealth::broken({"b", "a"}));
    EXPECT_EQ(IntegrationHealth::broken({"a"}), IntegrationHealth::broken({"a"}));
}

TEST(AgentIntegrations, FilesDiffer) {
    TempHome home;
    const fs::path a = home.path() / "a", b = home.path() / "b";
    writeFile(a / "x", "same");
    writeFile(b / "x", "same");
    writeFile(a / "y", "one");
    writeFile(b / "y", "two");
    // Only the listed names are compared. An empty list finds no difference although "y" differs,
    // and a name missing on both sides counts as a difference.
    EXPECT_FALSE(IntegrationFiles::filesDiffer(a, b, {}));
    EXPECT_FALSE(IntegrationFiles::filesDiffer(a, b, {"x"}));
    EXPECT_TRUE(IntegrationFiles::filesDiffer(a, b, {"x", "y"}));
    EXPECT_TRUE(IntegrationFiles::filesDiffer(a, b, {"missing-on-both"}));
}

TEST(AgentIntegrations, HeartbeatsAndSilence) {
    ClaudeHome h;
    const ClaudeIntegration claude{};
    const auto now = Clock::now();
    const auto ms = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    EXPECT_TRUE(claude.hooksSilent(now - seconds(3600))); // not installed
    claude.install();
    EXPECT_TRUE(claude.hooksSilent(now - seconds(3600))); // no heartbeat

    // Two beats are written: 0.0.9 from 100 s ago and 0.0.8 from 10 s ago in the legacy place. The
    // later time wins, not the higher version.
    writeFile(StatusFolder::heartbeatPath("claude"),
              nlohmann::json{{"version", "0.0.9"}, {"ts", ms(now - seconds(100))}}.dump());
    writeFile(ClaudeIntegration::legacyHeartbeat(),
              nlohmann::json{{"version", "0.0.8"}, {"ts", ms(now - seconds(10))}}.dump());
    const auto beat = claude.lastHookRun();
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->version, "0.0.8"); // the legacy one is newer
    // Silence is judged from a given moment. The beat at 10 s ago falls after 60 s ago, so the
    // hooks were heard, but nothing has been heard since now.
    EXPECT_FALSE(claude.hooksSilent(now - seconds(60)));
    EXPECT_TRUE(claude.hooksSilent(now));
    ASSERT_FALSE(claude.health().problems().empty());
    // The notice about open sessions is the last problem in the list, which is why only the back
    // entry is compared.
    EXPECT_EQ(claude.health().problems().back(), "Sessions already open are still running Zorvik 0.0.8's hooks — "
                                                 "run /reload-plugins in them, or start a new session.");

    // Either member missing or mistyped is no heartbeat.
    writeFile(ClaudeIntegration::legacyHeartbeat(), R"({"version": "1", "ts": "soon"})");
    // Here the version is missing, while the legacy file above has text for its time. With both
    // unusable there is no last run at all.
    writeFile(StatusFolder::heartbeatPath("claude"), R"({"ts": 5})");
    EXPECT_EQ(claude.lastHookRun(), std::nullopt);
}

TEST(AgentIntegrations, MissingNodeIsReported) {
    ClaudeHome h(/*withNode=*/false);
    ClaudeIntegration().install();
    // The comparison covers the whole health, so the missing Node.js must be the only problem
    // reported.
    EXPECT_EQ(ClaudeIntegration().health(),
              IntegrationHealth::broken({"The zorvik plugin's hooks run on Node.js, but your login shell doesn't "
                                         "find `node`, so sessions can't report their status. Install Node.js and "
                                         "re-run setup."}));
}

TEST(AgentIntegrations, NodeProbeIgnoresStartUpNoise) {
    TempHome home;
    const fs::path bin = home.path() / "bin";
    // This one is made executable below; its namesake in "not-executable" is not, which separates
    // a usable node from a file that merely has the right name.
    writeFile(bin / "node", "#!/bin/sh\n");
    ::chmod((bin / "node").c_str(), 0755);
    writeFile(bin / "not-executable/node", "");
    // The noise holds near misses: a line that starts with a slash but is prose, a bare "node",
    // and a path starting with "~". None of them is an absolute path to an executable.
    const std::string noise = "Welcome!\n/usr/share/motd says hi\nnode\n~/bin/node\n";
    // The path is found after the noise and despite the carriage return at its end.
    EXPECT_TRUE(NodeProbe::foundInOutput(noise + (bin / "node").string() + "\r\n"));
    EXPECT_FALSE(NodeProbe::foundInOutput(noise));
    EXPECT_FALSE(NodeProbe::foundInOutput((bin / "not-executable/node").string()));
    // Appending "js" names a file that does not exist, so a matching beginning is not enough.
    EXPECT_FALSE(NodeProbe::foundInOutput((bin / "node").string() + "js"));

}

namespace {

// Each file's identity and last change: a file written again, even with the
// same bytes, gets a new inode or a new time.
std::map<fs::path, std::tuple<ino_t, std::int64_t, std::int64_t>> fileStamps(const fs::path& folder) {
    std::map<fs::path, std::tuple<ino_t, std::int64_t, std::int64_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Nanoseconds are kept beside the seconds so that two writes within one second can still
        // be told apart.
        struct stat st {};
        if (entry.is_regular_file() && ::lstat(entry.path().c_str(), &st) == 0)
            out[entry.path()] = {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return out;
}

} // namespace

TEST(AgentIntegrations, RefreshingCurrentPluginFilesWritesNothingAndMendsOnlyWhatChanged) {
    // The steps and the folder are functions because they must run after the loop has created the
    // home for their case.
    struct Case {
        const char* name;
        std::function<void()> install, refresh;
        std::function<fs::path()> folder;
        const char* edited;   // a file the user (or an old version) changed
        const char* manifest; // stamped with the version on the way
    };
    const Case cases[] = {
        {"claude", [] { ClaudeIntegration().install(); },
         [] { ClaudeIntegration().refreshIfInstalled(); },
         [] { return ClaudeIntegration::pluginFolder(ClaudeIntegration::mainRoot()); }, "hooks/lib.js",
         ".claude-plugin/plugin.json"},
        {"antigravity", [] { AntigravityIntegration().install(); },
         [] { AntigravityIntegration().refreshIfInstalled(); },
         [] { return AntigravityIntegration::pluginFolder(); }, "hooks/hook.js", "plugin.json"},
    };
    for (const Case& c : cases) {
        ClaudeHome h;
        c.install();
        const fs::path folder = c.folder();
        const auto installed = fileStamps(folder);
        // A nearly empty folder would make the stamp comparisons below prove little.
        ASSERT_GT(installed.size(), 3u) << c.name;
        EXPECT_EQ(IntegrationFiles::manifestVersion(folder / c.manifest), appVersion()) << c.name;

        c.refresh();
        // Comparing the whole maps also catches a file that was added or removed.
        EXPECT_EQ(fileStamps(folder), installed) << c.name << ": a current file was written again";

        const fs::path edited = folder / c.edited;
        // The installed content is saved before the edit, as the reference for the repair.
        const std::string bundled = readAll(edited);
        writeFile(edited, "// changed\n");
        ::chmod(edited.c_str(), 0755);
        // Taken after the edit and the mode change, so the difference from the later stamps is the
        // work of the refresh alone.
        const auto before = fileStamps(folder);
        c.refresh();
        const auto after = fileStamps(folder);
        EXPECT_EQ(readAll(edited), bundled) << c.name;
        // A stamp must differ exactly when the path is the edited one: the edited file has to be
        // written and the others must not be. at() throws if the refresh removed a file.
        for (const auto& [path, stamp] : before)
            EXPECT_EQ(after.at(path) != stamp, path == edited) << c.name << ": " << path;
    }
}

namespace {

// The calling thread's read and write system calls so far, as the kernel
// counts them (files, pipes and sockets alike).
struct ThreadIo {
    long long reads = 0, writes = 0;
};

ThreadIo threadIo() {
    // One open, one read, one close: the read is counted after it answers.
    char buffer[2048];
    // The thread's own file is read, not the one for the process, so work on the reconcile worker
    // does not show up in these counts.
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    // One byte is left free for the terminator that the string searches below rely on.
    const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    // -1 stands for counts that could not be read, which the launch test rules out before it
    // measures.
    ThreadIo io{-1, -1};
    if (n <= 0)
        return io;
    buffer[n] = '\0';
    std::sscanf(std::strstr(buffer, "syscr:"), "syscr: %lld", &io.reads);
    std::sscanf(std::strstr(buffer, "syscw:"), "syscw: %lld", &io.writes);
    return io;
}

// The read and write calls `f` makes on this thread, less the measuring's own.
ThreadIo ioOf(const std::function<void()>& f) {
    // Two readings in a row give the cost of one measurement, which is then taken off. If the
    // reads are 10 and 11, and 14 after f, then (14 - 11) - (11 - 10) = 2 reads belong to f.
    const ThreadIo a = threadIo();
    const ThreadIo b = threadIo();
    f();
    const ThreadIo c = threadIo();
    return {(c.reads - b.reads) - (b.reads - a.reads), (c.writes - b.writes) - (b.writes - a.writes)};
}

} // namespace

// A launch (and the commit of a live update) hands the plugins' refresh to
// the reconcile worker: the main thread reads and writes nothing for it, and
// current files are left exactly as they are. A file that differs is mended,
// which shows the refresh ran.
TEST(AgentIntegrations, ALaunchLeavesCurrentPluginFilesAloneAndOffTheMainThread) {
    ClaudeHome h;
    ClaudeIntegration().install();
    AntigravityIntegration().install();
    const fs::path claude = ClaudeIntegration::pluginFolder(ClaudeIntegration::mainRoot());
    const fs::path antigravity = AntigravityIntegration::pluginFolder();
    const auto claudeFiles = fileStamps(claude);
    const auto antigravityFiles = fileStamps(antigravity);
    ASSERT_GT(claudeFiles.size(), 3u);
    // The counts cover the calling thread, so they speak for the main thread only if the test runs
    // on it.
    ASSERT_TRUE(MainQueue::isMainThread());
    // With unreadable counts each reading would be -1 and the differences would come to 0, so the
    // checks below would pass without measuring.
    ASSERT_GE(threadIo().reads, 0) << "this kernel does not count a thread's I/O";
    // The worker exists before the count starts: a new thread's name is
    // written by the thread that makes it, which is no plugin I/O.
    AgentIntegrations::waitForReconcile();

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"launch", [] { AgentIntegrations::refreshAfterLaunch(); }},
        {"live update committed", [] { AgentIntegrations::liveUpdateCommitted(); }},
    };
    for (const Step& step : steps) {
        // The steps follow one another closely, and the force keeps the spacing from holding back
        // the second one.
        AgentIntegrations::forceNextReconcile();
        const ThreadIo io = ioOf(step.run);
        // The wait stands outside the measured call, so it is not counted, and the worker has
        // finished before the stamps are compared.
        AgentIntegrations::waitForReconcile();
        EXPECT_EQ(io.reads, 0) << step.name << ": the main thread read files";
        EXPECT_EQ(io.writes, 0) << step.name << ": the main thread wrote files";
        EXPECT_EQ(fileStamps(claude), claudeFiles) << step.name << ": a current file was written again";
        EXPECT_EQ(fileStamps(antigravity), antigravityFiles) << step.name;
    }
    // The commit step set this shared time, so it is cleared for later tests.
    AgentIntegrations::setSessionsCarriedOverAt(std::nullopt);

    const fs::path edited = claude / "hooks/labels.json";
    const std::string bundled = readAll(edited);
    writeFile(edited, "{}\n");
    // No force comes before this call, so the refresh after a launch is expected to run even
    // though a reconcile has only just finished.
    const ThreadIo io = ioOf([] { AgentIntegrations::refreshAfterLaunch(); });
    AgentIntegrations::waitForReconcile();
    EXPECT_EQ(io.reads + io.writes, 0);
    // With the files current, the loop above cannot tell a refresh that wrote nothing from one
    // that never ran. The restored content settles it.
    EXPECT_EQ(readAll(edited), bundled) << "the refresh did not run";
}
