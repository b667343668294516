#include "catalog/LoginShell.h"
#include "catalog/AppConfigFile.h"
#include "catalog/InstalledAgents.h"
#include "EventLoop.h"
#include "TempHome.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include "TestFiles.h"

using namespace zorvik;
using namespace std::chrono_literals;

namespace {

// Points SHELL somewhere for the life of the object.
class ShellOverride {
public:
    explicit ShellOverride(const std::string& shell) {
        if (const char* old = std::getenv("SHELL"))
            old_ = old;
        ::setenv("SHELL", shell.c_str(), 1);
    }
    ~ShellOverride() {
        if (old_)
            ::setenv("SHELL", old_->c_str(), 1);
        else
            ::unsetenv("SHELL");
    }

private:
    std::optional<std::string> old_;
};

std::string writeScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path.string();
}

using zorvik::test::readFile;

} // namespace

TEST(LoginShell, RunsTheCommandThroughTheUsersShell) {
    test::TempHome home;
    // A login shell reads the profile, so PATH additions made there apply.
    std::ofstream(home.path() / ".bash_profile") << "export FROM_PROFILE=yes\n";
    ShellOverride shell("/bin/bash");
    auto out = LoginShell::output("echo \"$FROM_PROFILE\"; echo err >&2", 60s);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "yes\n");
}

TEST(LoginShell, StandardInputIsEmptyAndNoTerminal) {
    test::TempHome home;
    ShellOverride shell("/bin/bash");
    // With any other input `cat` would wait for it until the time limit.
    auto out = LoginShell::output("cat; readlink /proc/self/fd/0; [ -t 0 ] || echo no-tty", 60s);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "/dev/null\nno-tty\n");
}

TEST(LoginShell, FailuresGiveNothing) {
    test::TempHome home;
    {
        ShellOverride shell((home.path() / "no-such-shell").string());
        EXPECT_EQ(LoginShell::output("echo hi", 2s), std::nullopt);
    }
    ShellOverride shell("/bin/bash");
    EXPECT_EQ(LoginShell::output("printf '\\377\\376'", 60s), std::nullopt);
    // The exit status does not matter.
    EXPECT_EQ(LoginShell::output("echo out; exit 3", 60s), "out\n");
}

TEST(LoginShell, TimeLimitKillsTheShellAndWhatItStarted) {
    test::TempHome home;
    ShellOverride shell("/bin/bash");
    // The shell and the child it leaves behind hold a FIFO open for reading
    // (a child inherits it as it is born); once both are gone, opening it
    // for writing finds no reader.
    const auto fifo = home.path() / "held";
    const auto started = home.path() / "child-started";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    auto out = LoginShell::output("exec 3<>'" + fifo.string() + "'; (touch '" + started.string() +
                                      "'; read x <&3; touch survivor) & echo partial; sleep 30",
                                  5s);
    EXPECT_EQ(out, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the shell's own sleep is 30 s";
    const auto readerGone = [&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && errno == ENXIO;
    };
    EXPECT_TRUE(test::spinUntil(readerGone)) << "a child of the shell outlived the time limit";
    EXPECT_TRUE(std::filesystem::exists(started)) << "the child never ran: the test proved nothing";
}

TEST(LoginShell, FallbackRule) {
    using Opt = std::optional<std::string_view>;
    struct Case {
        const char* name;
        Opt shellVariable;
        bool zshThere;
        Opt passwordShell;
        const char* want;
    };
    const Case cases[] = {
        {"SHELL wins", "/bin/bash", false, "/bin/dash", "/bin/bash"},
        {"SHELL wins over zsh", "/usr/bin/fish", true, "/bin/dash", "/usr/bin/fish"},
        {"empty SHELL counts as unset", "", true, "/bin/dash", "/bin/zsh"},
        {"no SHELL, zsh there", std::nullopt, true, "/bin/dash", "/bin/zsh"},
        {"no SHELL, no zsh", std::nullopt, false, "/bin/dash", "/bin/dash"},
        {"empty SHELL, no zsh", "", false, "/bin/dash", "/bin/dash"},
        {"nothing known", "", false, "", "/bin/sh"},
        {"no password entry", std::nullopt, false, std::nullopt, "/bin/sh"},
    };
    for (const Case& c : cases) {
        const bool zsh = c.zshThere;
        const LoginShell::Facts facts{c.shellVariable, [zsh](const std::string& p) { return zsh && p == "/bin/zsh"; },
                                      c.passwordShell};
        EXPECT_EQ(LoginShell::pathFrom(facts), c.want) << c.name;
    }
}

// The probes' login shell and the shell a session runs when the settings
// name none come from the one rule, whatever SHELL holds.
TEST(LoginShell, SettingsFallbackIsTheLoginShell) {
    const char* const values[] = {"/bin/bash", "", nullptr};
    for (const char* value : values) {
        std::optional<ShellOverride> shell;
        shell.emplace(value ? value : "");
        if (!value)
            ::unsetenv("SHELL");
        const auto context = ConfigLoadContext::forThisProcess(AppVariant::local, false, std::chrono::system_clock::now());
        EXPECT_EQ(context.fallbackShell, LoginShell::path()) << (value ? value : "unset");
        if (value && *value)
            EXPECT_EQ(LoginShell::path(), value);
        else
            EXPECT_FALSE(LoginShell::path().empty());
    }
}

// The probe runs once per process, so this is the only test that starts it.
TEST(InstalledAgents, ProbesOnceOffTheMainThreadAndCaches) {
    test::TempHome home;
    const auto log = home.path() / "calls";
    const auto release = home.path() / "release";
    // The shell answers only once the test lets it: a caller that waited
    // for it would never come back.
    const std::string script = writeScript(home.path() / "fake-shell",
                                           "echo \"$1 $2 $3 $4\" >> '" + log.string() + "'\n"
                                           "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n"
                                           "echo /home/u/bin/claude\n"
                                           "echo 'codex: aliased to npx codex'\n"
                                           "echo /opt/AGY\n");
    ShellOverride shell(script);

    EXPECT_EQ(InstalledAgents::installedIfFound(), std::nullopt);
    EXPECT_EQ(InstalledAgents::installedIfKnown(), std::nullopt); // never waits for the shell

    std::vector<std::set<AgentKind>> delivered;
    QObject context;
    auto* gone = new QObject;
    bool goneCalled = false;
    InstalledAgents::whenKnown(&context, [&](const std::set<AgentKind>& s) { delivered.push_back(s); });
    InstalledAgents::whenKnown(gone, [&](const std::set<AgentKind>&) { goneCalled = true; });
    delete gone;
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(log); }, 60000)) << "the shell never ran";
    test::drainMainQueue();
    EXPECT_TRUE(delivered.empty()) << "nothing is known before the shell answers";
    std::ofstream{release};
    ASSERT_TRUE(test::spinUntil([&] { return !delivered.empty(); }, 60000));

    const std::set<AgentKind> expected{AgentKind::claude, AgentKind::antigravity};
    EXPECT_EQ(delivered.front(), expected);
    EXPECT_EQ(InstalledAgents::installedIfKnown(), expected);
    EXPECT_EQ(InstalledAgents::installedIfFound(), expected);

    // Known now: delivered on a later turn, not inline.
    InstalledAgents::whenKnown(nullptr, [&](const std::set<AgentKind>& s) { delivered.push_back(s); });
    EXPECT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(test::spinUntil([&] { return delivered.size() == 2; }));
    test::drainMainQueue();
    EXPECT_FALSE(goneCalled);

    EXPECT_EQ(readFile(log), "-l -i -c command -v claude 2>/dev/null; command -v codex 2>/dev/null; command -v agy 2>/dev/null; command -v antigravity 2>/dev/null\n");
}

// After the first answer (above, when the whole file runs in one process),
// the login shell is asked again on request: an agent installed since is
// found and every later reader gets the new set. Who asks while a probe
// runs is answered by the next one, since the running shell may have
// looked before the agent was installed; a gone context hears nothing.
TEST(InstalledAgents, ProbesAgainWhenAskedAndAnswersALateAskerFromTheNextRun) {
    test::TempHome home;
    const auto log = home.path() / "calls";
    const auto found = home.path() / "found";
    const auto release = home.path() / "release";
    // The shell reads what is installed as it starts, then waits for the
    // test to let it answer.
    const std::string script = writeScript(home.path() / "fake-shell",
                                           "seen=$(cat '" + found.string() + "' 2>/dev/null)\n"
                                           "echo run >> '" + log.string() + "'\n"
                                           "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n"
                                           "echo \"$seen\"\n");
    ShellOverride shell(script);
    const auto runs = [&] {
        const std::string text = readFile(log);
        return std::count(text.begin(), text.end(), '\n');
    };

    QObject context;
    std::optional<std::set<AgentKind>> early, late;
    bool goneCalled = false;
    InstalledAgents::probeAgain(&context, [&](const std::set<AgentKind>& s) { early = s; });
    ASSERT_TRUE(test::spinUntil([&] { return runs() == 1; })) << "the shell never ran";
    // Installed while that shell runs.
    test::writeFile(found, "/home/u/bin/codex\n");
    InstalledAgents::probeAgain(&context, [&](const std::set<AgentKind>& s) { late = s; });
    auto* gone = new QObject;
    InstalledAgents::probeAgain(gone, [&](const std::set<AgentKind>&) { goneCalled = true; });
    delete gone;
    std::ofstream{release};

    ASSERT_TRUE(test::spinUntil([&] { return early && late; }));
    EXPECT_EQ(*early, std::set<AgentKind>{}) << "its shell looked before the install";
    EXPECT_EQ(*late, std::set<AgentKind>{AgentKind::codex});
    EXPECT_EQ(runs(), 2) << "the two later asks shared one run";
    EXPECT_EQ(InstalledAgents::installedIfKnown(), std::set<AgentKind>{AgentKind::codex});
    test::drainMainQueue();
    EXPECT_FALSE(goneCalled);
}
