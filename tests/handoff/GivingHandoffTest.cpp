// The giving side of a live update, with real bundles on disk, real
// sockets and real processes; only what it announces to the application
// around it (windows, control server, update checker) is recorded instead
// of acted on.
#include "HandoffEngineTestSupport.h"

#include "../update/BundleFixture.h"
#include "EventLoop.h"
#include "catalog/AppVariant.h"
#include "handoff/AppChrome.h"
#include "handoff/HandoffState.h"
#include "handoff/HandoffWire.h"
#include "handoff/GivingHandoff.h"
#include "models/StoreHandoff.h"
#include "platform/AppVersion.h"
#include "StoreWithViews.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include "TestFiles.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zorvik::test::readFile;

// Tells a running process from one that has ended but is not yet reaped, which still has an entry
// in /proc.
bool processRuns(pid_t pid) {
    // A zombie still answers signal 0: look at its state instead.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // Nothing to read: there is no such process any more.
    if (stat.empty())
        return false;
    // The program's name stands in brackets and may itself contain brackets or spaces, so the last
    // ")" is looked for. The state letter comes two characters after it: in "42 (sh) S 1" the
    // bracket is at 6 and the S at 8.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// What the giving side announced to the application and the update checker.
struct Record {
    // In the order in which the signals came, so a test can check both what was announced and what
    // was not.
    std::vector<std::string> calls;
    struct RolledBack {
        std::string version;
        RollbackReason reason;
        double trial;
        int sessions;
        bool resumedAll;
        bool bundleRestored;
    };
    // Empty until the rollback is reported, which makes it the thing the tests wait for.
    std::optional<RolledBack> rolledBack;
    // Filled in where the application would have ended its process.
    std::optional<int> exitStatus;
};

// An installed 1.4.0 and a staged 1.5.0 in a temporary folder, an updates
// folder beside them, and a coordinator acting on them.
struct Rig {
    // The handoff is made over the state and the chrome, and its callbacks point into this object.
    // Being declared last, it is destroyed first, and the temporary folder goes last.
    QTemporaryDir dir;
    fs::path installed;
    fs::path staged;
    fs::path updates;
    Record record;
    HandoffState state{HandoffRole::none};
    AppChrome chrome{true};
    std::shared_ptr<GivingHandoff> handoff;

    // `newScript` stands in for the new version's program: what it does after the launch (exit,
    // sleep) decides how the handoff goes. Its text also shows which version is installed. The
    // callbacks hold `this`, so a rig must stay where it was made.
    explicit Rig(const std::string& newScript = "#!/bin/sh\nexit 0\n") {
        const fs::path root = dir.path().toStdString();
        installed = test::smallBundle(root / "Applications", "com.zorvik.terminal", "1.4.0");
        staged = test::smallBundle(root / "staging", "com.zorvik.terminal", "1.5.0");
        test::writeFile(staged / "Contents" / "bin" / "zorvik", newScript);
        updates = root / "updates";
        handoff = GivingHandoff::make(state, chrome, Scheduler::eventLoop(), options());
        QObject::connect(handoff.get(), &GivingHandoff::steppedAside, [this] { record.calls.push_back("steppedAside"); });
        QObject::connect(handoff.get(), &GivingHandoff::tookBack, [this](bool activate) {
            record.calls.push_back(activate ? "tookBack active" : "tookBack");
        });
        QObject::connect(handoff.get(), &GivingHandoff::rolledBack, [this](const HandoffRollbackReport& r) {
            record.rolledBack =
                Record::RolledBack{r.release.version, r.reason, r.trialSeconds, r.sessions, r.resumedAll, r.bundleRestored};
        });
    }

    // The callbacks read the members when they are called, not when they are made, so a test may
    // still change `updates` after the rig is built.
    GivingHandoff::Options options() {
        GivingHandoff::Options s;
        s.bundle = [this] { return installed; };
        s.updatesDirectory = [this]() -> std::variant<fs::path, std::string> { return updates; };
        // A fixed identity, so that begin gets past the reading of its own signature; one test
        // replaces this to make the reading fail.
        s.ownCode = [] { return HandoffAuthenticator::RunningCode{{"com.zorvik.terminal", "TEAM"}, std::nullopt}; };
        s.environment = [] { return GivingHandoff::Environment{{"HOME", "/tmp"}}; };
        s.acceptTimeoutSeconds = 10;
        s.exit = [this](int status) { record.exitStatus = status; };
        return s;
    }

    // The installed program's whole text, not a number: "echo zorvik 1.4.0" in it means that the
    // old version is in place.
    std::string installedVersion() const { return readFile(installed / "Contents" / "bin" / "zorvik"); }

    // begin, waiting for its answer.
    std::optional<GivingHandoff::Failure> begin(std::optional<HandoffTestFault> fault = std::nullopt,
                                                std::optional<double> trial = std::nullopt,
                                                StoreHandoff* store = nullptr) {
        Appcast::Release release;
        release.version = "1.5.0";
        // The outer optional says whether begin has answered, the inner one whether the answer was
        // a failure. A single optional could not tell "started" from "no answer yet".
        std::optional<std::optional<GivingHandoff::Failure>> answer;
        handoff->begin({staged, release, fault, trial}, store,
                       [&answer](std::optional<GivingHandoff::Failure> f) { answer = f; });
        EXPECT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
        // An answer that never came looks like success here, but the expectation above has failed
        // the test by then.
        return answer.value_or(std::nullopt);
    }
};

// ---- begin's failures: nothing launched, the installed bundle as it was ----

TEST(GivingHandoff, BeginDuringAnyHandoffRoleIsBusyAndTouchesNothing) {
    // A fresh rig for each role, so that nothing left by one case can hide what another did.
    for (HandoffRole role : {HandoffRole::sending, HandoffRole::watching, HandoffRole::receiving, HandoffRole::trial}) {
        SCOPED_TRACE(std::string(rawValue(role)));
        Rig rig;
        bool installed = false;
        // Notes the call and reports success without copying, so even an attempt at the swap would
        // show.
        rig.handoff->options().install = [&installed](const fs::path&, const fs::path&) {
            installed = true;
            return std::optional<BundleSwap::Failure>();
        };
        rig.state.role = role;
        const auto failure = rig.begin();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, GivingHandoff::Failure::Kind::busy);
        EXPECT_EQ(failure->description(), "An update is already being installed.");
        EXPECT_EQ(rig.state.role, role);
        EXPECT_FALSE(installed);
        EXPECT_FALSE(fs::exists(rig.updates / "handoff"));
    }
}

TEST(GivingHandoff, UnreadableOwnSignatureFailsBeforeAnything) {
    Rig rig;
    // Throws where the real check would refuse. begin has to turn this into a failure with the
    // refusal's text in it, and leave the role at none.
    rig.handoff->options().ownCode = []() -> HandoffAuthenticator::RunningCode {
        throw HandoffAuthenticator::Refusal::unsignedCode("/opt/Zorvik.app is not signed");
    };
    const auto failure = rig.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(),
              "Zorvik could not read its own signature: unsigned(\"/opt/Zorvik.app is not signed\")");
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    EXPECT_FALSE(fs::exists(rig.updates / "handoff"));
}

TEST(GivingHandoff, SocketPathOver103BytesFailsBeforeTheBundleIsTouched) {
    Rig rig;
    // "<updates>/handoff/h.sock" one byte over the limit.
    const std::size_t fixed = rig.updates.string().size() + std::string("/handoff/h.sock").size() + 1;
    rig.updates /= std::string(104 - fixed, 'u');
    ASSERT_EQ((rig.updates / "handoff" / "h.sock").string().size(), 104u);
    bool installed = false;
    rig.handoff->options().install = [&installed](const fs::path&, const fs::path&) {
        installed = true;
        return std::optional<BundleSwap::Failure>();
    };
    const auto failure = rig.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, GivingHandoff::Failure::Kind::socket);
    EXPECT_EQ(failure->description(),
              "Zorvik could not open the socket to hand sessions over: malformed(\"socket path too long\")");
    // The length is checked before the swap, so there is nothing to put back.
    EXPECT_FALSE(installed);
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\necho zorvik 1.4.0\n");
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    // The empty folder stays until the next handoff replaces it.
    EXPECT_TRUE(fs::is_directory(rig.updates / "handoff"));

    // One byte less and the same updates folder works.
    Rig fits;
    // Uses the first rig's folder, as rig.updates had the long name added to it above. The base
    // length is therefore the same, and one letter less gives exactly 103.
    fits.updates = rig.updates.parent_path() / std::string(103 - fixed, 'u');
    EXPECT_FALSE(fits.begin());
}

TEST(GivingHandoff, UnusableUpdatesFolderIsASocketFailure) {
    Rig rig;
    // The string alternative carries the reason why there is no folder, and it ends up word for
    // word in the failure.
    rig.handoff->options().updatesDirectory = []() -> std::variant<fs::path, std::string> {
        return std::string("there is no home folder");
    };
    auto failure = rig.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(),
              "Zorvik could not open the socket to hand sessions over: there is no home folder");

    // A file where the folder should be.
    Rig blocked;
    // A regular file cannot hold the handoff folder, so this fails as a socket problem too,
    // although a path was given.
    test::writeFile(blocked.updates, "not a folder");
    failure = blocked.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, GivingHandoff::Failure::Kind::socket);
    EXPECT_EQ(rig.state.role, HandoffRole::none);
}

TEST(GivingHandoff, FailedCopyLeavesRoleNoneAndNoSocketFolder) {
    Rig rig;
    // A copy tool that fails without a word.
    rig.handoff->options().install = [](const fs::path& staged, const fs::path& installed) {
        // /bin/false takes the place of cp: it exits with 1 and prints nothing, so the exit status
        // is all there is to report.
        return BundleSwap::install(staged, installed, "/bin/false");
    };
    const auto failure = rig.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, GivingHandoff::Failure::Kind::swap);
    EXPECT_EQ(failure->detail, "copy(\"cp exited 1\")");
    EXPECT_EQ(failure->description(), "The new version could not be put in place: copy(\"cp exited 1\")");
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    // The folder made for the socket is removed again, and the handoff forgets its path.
    EXPECT_FALSE(fs::exists(rig.updates / "handoff"));
    EXPECT_FALSE(rig.handoff->socketDirectory());
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\necho zorvik 1.4.0\n");
}

TEST(GivingHandoff, ListenFailureAfterTheSwapPutsThePreviousVersionBack) {
    Rig rig;
    // The swap succeeds, then a folder that cannot be removed holds the
    // socket's place.
    rig.handoff->options().install = [&rig](const fs::path& staged, const fs::path& installed) {
        auto failure = BundleSwap::install(staged, installed);
        test::writeFile(rig.updates / "handoff" / "h.sock" / "in the way", "x");
        return failure;
    };
    bool launched = false;
    rig.handoff->options().launch = [&launched](const fs::path&, const GivingHandoff::Environment&) {
        launched = true;
        return std::optional<pid_t>();
    };
    const auto failure = rig.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, GivingHandoff::Failure::Kind::socket);
    // 98 is EADDRINUSE on Linux: the name is still taken, since a folder that is not empty cannot
    // be cleared away like an old socket.
    EXPECT_EQ(failure->detail, "system(\"bind\", 98)");
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\necho zorvik 1.4.0\n");
    // The saved bundle was moved back into place rather than copied, so no second one is left
    // beside it.
    EXPECT_FALSE(fs::exists(BundleSwap::previousSibling(rig.installed)));
    EXPECT_FALSE(rig.handoff->swapped());
    EXPECT_FALSE(fs::exists(rig.updates / "handoff"));
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    EXPECT_FALSE(launched);
}

// The commit ends the process at once: the previous version's bundle is
// the new version's to remove, off its main thread (a large one takes a
// while), and the swap stays as it is.
TEST(GivingHandoff, TheCommitEndsTheProcessAtOnceAndLeavesThePreviousBundleToTheNewVersion) {
    Rig rig;
    // The swap is made directly and not through begin, so no program is launched and what follows
    // shows the commit's own effects.
    const std::optional<BundleSwap::Failure> swapped = BundleSwap::install(rig.staged, rig.installed);
    ASSERT_FALSE(swapped) << swapped->text();
    rig.handoff->senderCommitted();
    EXPECT_EQ(rig.record.exitStatus, 0);
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\nexit 0\n");
    // Still there after the commit: this side must not spend time on removing it before it ends.
    EXPECT_TRUE(fs::exists(BundleSwap::previousSibling(rig.installed) / "Contents"));
    EXPECT_FALSE(rig.handoff->swapped());
}

// ---- after the launch: every failure rolls back with neverConfirmed ----

// The rollback's marks shared by the cases below.
void expectNeverConfirmed(Rig& rig) {
    // Callers wait for the report before calling this. A failed ASSERT in a helper leaves the
    // helper, not the test that called it. The values are those of a handoff begun without a store
    // and ended before any trial, so the sessions and the trial time are both 0.
    ASSERT_TRUE(rig.record.rolledBack);
    EXPECT_EQ(rig.record.rolledBack->version, "1.5.0");
    EXPECT_EQ(rig.record.rolledBack->reason, RollbackReason::neverConfirmed);
    EXPECT_EQ(rig.record.rolledBack->trial, 0);
    EXPECT_EQ(rig.record.rolledBack->sessions, 0);
    EXPECT_FALSE(rig.record.rolledBack->resumedAll); // no store
    EXPECT_TRUE(rig.record.rolledBack->bundleRestored);
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\necho zorvik 1.4.0\n");
    EXPECT_FALSE(fs::exists(BundleSwap::previousSibling(rig.installed)));
    EXPECT_FALSE(fs::exists(rig.updates / "handoff"));
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    EXPECT_TRUE(rig.chrome.menuBarInserted());
    // The process id is forgotten with the rollback, so a test that needs it has to copy it
    // earlier.
    EXPECT_FALSE(rig.handoff->newVersionPID());
}

TEST(GivingHandoff, NoInstanceLaunchedRollsBack) {
    Rig rig;
    rig.handoff->options().launch = [](const fs::path&, const GivingHandoff::Environment&) {
        // An empty process id means that nothing was started.
        return std::optional<pid_t>();
    };
    // No failure is returned even so: once the swap and the socket have succeeded, begin counts as
    // started, and what goes wrong later arrives through rolledBack.
    EXPECT_FALSE(rig.begin());
    EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    expectNeverConfirmed(rig);
    // No "steppedAside" comes before it, since the application was never asked to give way, and
    // the old window is not activated.
    EXPECT_EQ(rig.record.calls, (std::vector<std::string>{"tookBack"}));
}

TEST(GivingHandoff, NewInstanceExitingBeforeItConnectsRollsBack) {
    // Ends at once without connecting. Its end is enough to roll back, without waiting for the ten
    // seconds allowed for a connection.
    Rig rig("#!/bin/sh\nexit 3\n");
    EXPECT_FALSE(rig.begin());
    EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    expectNeverConfirmed(rig);
}

TEST(GivingHandoff, NoConnectionInTimeRollsBackAndKillsTheInstance) {
    // With exec, sleep takes over the shell's process id, so killing that id leaves no child
    // behind.
    Rig rig("#!/bin/sh\nexec sleep 600\n");
    rig.handoff->options().acceptTimeoutSeconds = 0.5;
    EXPECT_FALSE(rig.begin());
    EXPECT_TRUE(test::spinUntil([&] { return rig.handoff->newVersionPID().has_value(); }));
    // Copied while the instance still waits, because the rollback clears it.
    const pid_t pid = *rig.handoff->newVersionPID();
    EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    expectNeverConfirmed(rig);
    // Also false for a process that has ended but is not reaped; the waitpid below makes sure that
    // it was reaped as well.
    EXPECT_FALSE(processRuns(pid));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1); // already reaped
}

// The application is told to listen on its control socket again as soon as
// the rollback is certain, before the bundle is put back and the sessions
// taken back; the failed version's bundle is removed off the main thread,
// and the update checker hears of the rollback only once it is gone. No
// new update starts meanwhile.
TEST(GivingHandoff, ARollbackSaysSoBeforeItsSlowStepsAndReportsOnceTheFailedBundleIsGone) {
    Rig rig("#!/bin/sh\nexec sleep 600\n");
    const std::string newVersion = "#!/bin/sh\nexec sleep 600\n";
    // What could be seen at the moment of the signal. It has to be copied there, as the rollback
    // goes on to change both.
    struct AtTakingBack {
        std::string installed;
        std::vector<std::string> calls;
    };
    std::optional<AtTakingBack> seen;
    // The new version's text still being installed and no call recorded yet together show that
    // this signal comes before the bundle is put back and before tookBack.
    QObject::connect(rig.handoff.get(), &GivingHandoff::takingBack,
                     [&] { seen = AtTakingBack{rig.installedVersion(), rig.record.calls}; });
    std::optional<bool> failedGoneAtReport;
    std::optional<std::optional<GivingHandoff::Failure>> beganMeanwhile;
    // Tries a new update from inside tookBack, when the previous version is back but the rollback
    // has not been reported. It must be turned away as busy.
    QObject::connect(rig.handoff.get(), &GivingHandoff::tookBack, [&] {
        Appcast::Release release;
        release.version = "1.5.0";
        rig.handoff->begin({rig.staged, release, std::nullopt, std::nullopt}, nullptr,
                           [&](std::optional<GivingHandoff::Failure> f) { beganMeanwhile = f; });
    });
    // Looks for the failed bundle in the handler itself; a look after the wait could not tell
    // whether it was gone before the report or after it.
    QObject::connect(rig.handoff.get(), &GivingHandoff::rolledBack, [&](const HandoffRollbackReport&) {
        failedGoneAtReport = !fs::exists(BundleSwap::failedSibling(rig.installed));
    });
    EXPECT_FALSE(rig.begin());
    ASSERT_TRUE(test::spinUntil([&] { return rig.handoff->newVersionPID().has_value(); }));
    ::kill(*rig.handoff->newVersionPID(), SIGKILL);
    ASSERT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->installed, newVersion) << "told only after the previous version was put back";
    EXPECT_TRUE(seen->calls.empty());
    EXPECT_EQ(rig.record.calls, (std::vector<std::string>{"tookBack"}));
    // Both levels must be filled: begin answered, and the answer was a failure.
    ASSERT_TRUE(beganMeanwhile && *beganMeanwhile);
    EXPECT_EQ((*beganMeanwhile)->kind, GivingHandoff::Failure::Kind::busy);
    EXPECT_EQ(failedGoneAtReport, true);
    expectNeverConfirmed(rig);
}

// The old window takes the focus back only from a new version that had it.
TEST(GivingHandoff, ARollbackActivatesTheOldWindowWhenTheNewOneWasInFront) {
    for (const bool newInFront : {true, false}) {
        SCOPED_TRACE(newInFront ? "new version in front" : "another window in front");
        Rig rig("#!/bin/sh\nexec sleep 600\n");
        rig.handoff->options().acceptTimeoutSeconds = 0.5;
        std::vector<pid_t> asked;
        // Replaces the question to the window system with a fixed answer, and notes which process
        // was asked about.
        rig.handoff->options().processIsActive = [&asked, newInFront](pid_t pid) {
            asked.push_back(pid);
            return newInFront;
        };
        EXPECT_FALSE(rig.begin());
        EXPECT_TRUE(test::spinUntil([&] { return rig.handoff->newVersionPID().has_value(); }));
        const pid_t pid = *rig.handoff->newVersionPID();
        EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
        // Exactly one question. It has to be asked before the instance is killed, as a process
        // that has ended has no window in front.
        EXPECT_EQ(asked, std::vector<pid_t>{pid}) << "asked about the new version, while it still ran";
        EXPECT_EQ(rig.record.calls.back(), newInFront ? "tookBack active" : "tookBack");
    }
}

TEST(GivingHandoff, TheInstanceIsTheInstalledProgramWithTheHandoffEnvironment) {
    Rig rig("#!/bin/sh\nexec sleep 600\n");
    rig.handoff->options().acceptTimeoutSeconds = 0.5;
    std::optional<GivingHandoff::Environment> environment;
    const std::string socket = (rig.updates / "handoff" / "h.sock").string();
    // Filled in by the launch callback, because the rollback removes the socket and its folder
    // before begin's caller could look at them.
    struct stat socketStat {}, folderStat {};
    rig.handoff->options().launch = [&](const fs::path& bundle, const GivingHandoff::Environment& env) {
        environment = env;
        EXPECT_EQ(bundle, rig.installed);
        // The copy is in place and the socket listens when the launch is
        // asked for.
        EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\nexec sleep 600\n");
        EXPECT_EQ(::stat(socket.c_str(), &socketStat), 0);
        EXPECT_EQ(::stat((rig.updates / "handoff").c_str(), &folderStat), 0);
        EXPECT_EQ(rig.state.role, HandoffRole::sending);
        // No instance is needed to see what the launch was given, so this ends in the same
        // rollback as a failed launch.
        return std::optional<pid_t>();
    };
    EXPECT_FALSE(rig.begin(HandoffTestFault::crash));
    ASSERT_TRUE(environment);
    GivingHandoff::Environment expected{
        {"HOME", "/tmp"},
        {"ZORVIK_HANDOFF_SOCKET", socket},
        {"ZORVIK_HANDOFF_PARENT", std::to_string(::getpid())},
        {"ZORVIK_HANDOFF_FROM_VERSION", appVersion()},
    };
    // Other variants leave the requested fault out of the environment altogether.
    if (AppVariants::current() == AppVariant::test)
        expected["ZORVIK_HANDOFF_TEST_FAULT"] = "crash";
    // The token differs from one handoff to the next, so its length is checked and it is taken out
    // before the rest is compared as a whole. Comparing everything also shows that no further
    // variable was added.
    const std::string token = environment->at("ZORVIK_HANDOFF_TOKEN");
    EXPECT_EQ(token.size(), 64u);
    environment->erase("ZORVIK_HANDOFF_TOKEN");
    EXPECT_EQ(*environment, expected);
    // The socket listens, for the owner only, in a folder for the owner only.
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    EXPECT_EQ(socketStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    // Waited for so that the rollback ends while the rig and the variables captured above still
    // exist.
    EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
}

TEST(GivingHandoff, InheritedEnvironmentKeepsTheListAndTheDesktopSessionOnly) {
    // Twelve of the eighteen variables go through. The session's id, a token from an earlier
    // handoff, LD_PRELOAD and the cache folder are among the six left out, while the settings
    // folder stays, so the new version finds the same configuration.
    const GivingHandoff::Environment environment{
        {"HOME", "/home/u"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"LC_TIME", "de_DE.UTF-8"},
        {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin"}, {"ZORVIK_APPCAST_URL", "http://127.0.0.1:1/a"},
        {"ZORVIK_SESSION", "abc"}, {"ZORVIK_HANDOFF_TOKEN", "old"}, {"LD_PRELOAD", "/x.so"},
        {"CLAUDECODE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}, {"SSH_AUTH_SOCK", "/s"},
        {"XDG_RUNTIME_DIR", "/run/user/1"}, {"QT_QPA_PLATFORM", "xcb"}, {"EDITOR", "vi"},
        {"XDG_CONFIG_HOME", "/home/u/dotfiles"}, {"XDG_CACHE_HOME", "/home/u/cache"}};
    const GivingHandoff::Environment expected{
        {"HOME", "/home/u"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"LC_TIME", "de_DE.UTF-8"},
        {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin"}, {"ZORVIK_APPCAST_URL", "http://127.0.0.1:1/a"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}, {"SSH_AUTH_SOCK", "/s"},
        {"XDG_RUNTIME_DIR", "/run/user/1"}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_CONFIG_HOME", "/home/u/dotfiles"}};
    EXPECT_EQ(GivingHandoff::inheritedEnvironment(environment), expected);
}

TEST(GivingHandoff, TrialLengthOnlyInTheTestVariantAndAtLeastOneSecond) {
    // The length asked for, and the one expected in the test variant: 120 seconds when none is
    // given, 2 as asked, and 0.2 raised to 1.
    for (auto [asked, test] : std::vector<std::pair<std::optional<double>, double>>{
             {std::nullopt, 120}, {2.0, 2}, {0.2, 1}}) {
        Rig rig("#!/bin/sh\nexec sleep 600\n");
        rig.handoff->options().acceptTimeoutSeconds = 0.3;
        EXPECT_FALSE(rig.begin(std::nullopt, asked));
        // In the other variants the length asked for is ignored, and 120 applies in all three
        // cases.
        const double expected = AppVariants::current() == AppVariant::test ? test : 120;
        EXPECT_EQ(rig.handoff->limits().trial.count(), expected);
        EXPECT_EQ(rig.handoff->limits().confirm.count(), 10);
        EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    }
}

// Whoever connects to the handoff socket first, or greets it wrongly, is
// dropped without a word, and the giving side goes on waiting for the
// instance it launched until that one's end or the deadline.
TEST(GivingHandoff, AStrangersConnectionIsDroppedUnansweredAndTheWaitGoesOn) {
    Rig rig("#!/bin/sh\nexec sleep 600\n");
    // Long enough that the deadline cannot be what ends the wait, so a rollback must come from the
    // launched instance itself.
    rig.handoff->options().acceptTimeoutSeconds = 600;
    EXPECT_FALSE(rig.begin());
    const std::string socket = (rig.updates / "handoff" / "h.sock").string();
    ASSERT_TRUE(test::spinUntil([&] { return rig.handoff->newVersionPID().has_value(); }));
    const pid_t launched = *rig.handoff->newVersionPID();
    // One token of the right length and one that is too short. The second round also shows that
    // the socket still accepts connections after the first one was dropped.
    for (const std::string token : {std::string(64, 'a'), std::string("short")}) {
        // This process is not the one launched.
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = HandoffWire::unixAddress(socket);
        ASSERT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
        test::Peer peer(s);
        peer.send(HandoffMessages::Hello{1, token, "1.5.0"});
        // Closed from the other side, with no message received before that: a stranger does not
        // learn why it was turned away.
        ASSERT_TRUE(test::spinUntil([&] { return peer.closed; }));
        EXPECT_TRUE(peer.names().empty()) << testing::PrintToString(peer.names());
    }
    // No connection was taken as the new version's, and the handoff stands as it did before them.
    EXPECT_FALSE(rig.handoff->sender());
    EXPECT_FALSE(rig.record.rolledBack);
    EXPECT_EQ(rig.state.role, HandoffRole::sending);
    EXPECT_TRUE(processRuns(launched));

    // The launched one ends without greeting: that, not the stranger, rolls
    // the update back.
    ::kill(launched, SIGKILL);
    EXPECT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    EXPECT_EQ(rig.record.rolledBack->reason, RollbackReason::neverConfirmed);
    EXPECT_EQ(rig.installedVersion(), "#!/bin/sh\necho zorvik 1.4.0\n");
    EXPECT_EQ(rig.state.role, HandoffRole::none);
}

// A session never shown has no shell yet. Shown for the first time while
// its store is being handed over, it starts none in the old version (it
// goes across without one); when the update rolls back, it starts it here.
TEST(GivingHandoff, ASessionFirstShownMidHandoffStartsItsShellOnlyOnceItIsTakenBack) {
    Rig rig("#!/bin/sh\nexec sleep 600\n");
    test::StoreWithViews side;
    Session* session = &side.spawn();
    // The starting point of the test: the session exists, but it has not been shown and has no
    // shell.
    ASSERT_FALSE(session->terminal().isProcessRunning());

    EXPECT_FALSE(rig.begin(std::nullopt, std::nullopt, &side.parts->handoff()));
    ASSERT_TRUE(test::spinUntil([&] { return rig.handoff->newVersionPID().has_value(); }));
    ASSERT_EQ(rig.state.role, HandoffRole::sending);

    side.layout->addWidget(&test::StoreWithViews::view(*session));
    side.window.show();
    // The view being ready is what would otherwise start the shell, so the check below means
    // something only after this.
    ASSERT_TRUE(test::spinUntil([&] { return test::StoreWithViews::view(*session).readyFired(); }));
    // Runs whatever the view's readiness has queued; a start that was merely late would otherwise
    // go unseen.
    test::drainMainQueue();
    EXPECT_FALSE(session->terminal().isProcessRunning()) << "a shell started in the version being left";

    ::kill(*rig.handoff->newVersionPID(), SIGKILL);
    ASSERT_TRUE(test::spinUntil([&] { return rig.record.rolledBack.has_value(); }));
    // Waited for separately, since the rollback's report does not say that the shell is already
    // running.
    EXPECT_TRUE(test::spinUntil([&] { return session->terminal().isProcessRunning(); }))
        << "taken back, the session starts the shell it was shown for";
}

} // namespace
} // namespace zorvik
