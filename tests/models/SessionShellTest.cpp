// Sessions starting real shells on real pseudo-terminals: what the shell
// sees is checked from inside it.
#include "PtyTestSupport.h"
#include "SessionTestSupport.h"
#include "models/ChildEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace zorvik;
using zorvik::test::readPty;
using zorvik::test::SessionFixture;
namespace fs = std::filesystem;

namespace {

// Sets or unsets variables of this process for one test.
class ScopedEnv {
public:
    // The old value is noted before the change. The other way round, remember() would save the
    // test's own value and the destructor would put that back.
    void set(const char* name, const char* value) {
        remember(name);
        ::setenv(name, value, 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        // Only the first change of a name is noted, so after two changes to one variable the
        // destructor still restores the value from before the test.
        if (saved.count(name))
            return;
        const char* v = std::getenv(name);
        // The value is copied because a later setenv may invalidate what getenv pointed to. An
        // absent variable is kept as nullopt, apart from one set to an empty string, so that it is
        // unset again rather than left empty.
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved;
};

// Splits each line at its first '=', so "A=b=c" gives A the value "b=c". Lines without a name
// before the '=' are skipped, and a name seen twice keeps its last value.
std::map<std::string, std::string> parseEnv(const std::string& output) {
    std::map<std::string, std::string> env;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // A pseudo-terminal normally turns "\n" into "\r\n" on output; a '\r' left at the end
        // would spoil each comparison with a value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

} // namespace

TEST(SessionShell, TheShellSeesTheSessionsEnvironmentAndDirectory) {
    SessionFixture f;
    f.terminals.forkForReal = true;
    ScopedEnv scoped;
    scoped.set("CLAUDECODE", "1");
    scoped.set("CLAUDE_CODE_ENTRYPOINT", "cli");
    scoped.set("ZORVIK_SESSION", "outer-session");
    scoped.set("ZORVIK_SCRATCH", "1");
    // This name differs from the CLAUDE_CODE names only after their common beginning, and must
    // survive: a filter on too short a prefix would drop it too.
    scoped.set("CLAUDE_CODEX", "kept");
    scoped.set("TERM", "dumb");
    // With LANG empty and both LC variables gone, this process names no locale, so the LANG
    // expected below has to come from Utf8Locale.
    scoped.set("LANG", "");
    scoped.unset("LC_ALL");
    scoped.unset("LC_CTYPE");

    fs::create_directories(f.home.path() / "work dir");
    Profile profile;
    profile.name = "env";
    profile.cwd = (f.home.path() / "work dir").string();
    // The shell joins the two quoted pieces into __END__. The marker never stands whole in the
    // command's text, so an echo of the command cannot end the read before env has printed.
    profile.command = "env; echo \"__EN\"\"D__\"";
    auto s = f.make(1, profile, false, false, "7E57-5E55-10N");
    f.terminals.last->ready();
    ASSERT_GT(f.terminals.last->pid, 0);

    auto env = parseEnv(readPty(f.terminals.last->master, 60000, "__END__"));
    ASSERT_TRUE(env.count("PWD")) << "no env output";
    // Absence is asked with count(), since operator[] would insert the name with an empty value.
    EXPECT_EQ(env.count("CLAUDECODE"), 0u);
    EXPECT_EQ(env.count("CLAUDE_CODE_ENTRYPOINT"), 0u);
    EXPECT_EQ(env.count("ZORVIK_SCRATCH"), 0u);
    EXPECT_EQ(env["CLAUDE_CODEX"], "kept");
    EXPECT_EQ(env["ZORVIK_SESSION"], "7E57-5E55-10N");
    EXPECT_EQ(env["TERM"], "xterm-256color");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["TERM_PROGRAM"], "ZorvikTerminal");
    EXPECT_EQ(env["ZORVIK_CONTROL_SOCKET"],
              ChildEnvironment::controlSocketPath(AppVariants::configDir(AppVariants::current())).string());
    EXPECT_EQ(env["LANG"], Utf8Locale::forUser());
    EXPECT_EQ(env["PWD"], profile.cwd);
}

TEST(SessionShell, AProfileCommandWorksWithAShellPathHoldingASpace) {
    SessionFixture f;
    f.terminals.forkForReal = true;
    const fs::path shellDir = f.home.path() / "my shells";
    fs::create_directories(shellDir);
    fs::create_symlink("/bin/bash", shellDir / "bash");
    const std::string shell = (shellDir / "bash").string();
    f.config->setDefaultShell(shell);

    Profile profile;
    profile.name = "p";
    profile.cwd = f.home.path().string();
    profile.command = "echo \"FIR\"\"ST\"";
    auto s = f.make(1, profile);
    f.terminals.last->ready();
    auto* t = f.terminals.last;
    ASSERT_GT(t->pid, 0);
    // The trap lets the shell outlive a SIGINT that ends the command. It is a handler and not an
    // ignored signal, because an ignored one would be inherited by the command and stay ignored.
    // The quotes around the path keep its space from splitting it.
    EXPECT_EQ(t->arguments.back(), "trap : INT; echo \"FIR\"\"ST\"; exec '" + shell + "' -l");
    EXPECT_NE(readPty(t->master, 60000, "FIRST").find("FIRST"), std::string::npos);

    // After the command the shell replaced itself with a login shell of the
    // same path: still the same process, still answering.
    t->sendAsTyped("echo \"A\"\"B:$0:$$\"\n");
    // exec keeps the process id, so $$ must equal the pid of the fork, and $0 shows that the path
    // with the space arrived whole.
    const std::string expected = "AB:" + shell + ":" + std::to_string(t->pid);
    std::string out = readPty(t->master, 60000, expected);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(SessionShell, AZshScratchShellReadsTheUsersFilesButKeepsNoHistory) {
    if (!fs::exists("/usr/bin/zsh"))
        GTEST_SKIP() << "zsh is not installed";
    SessionFixture f;
    f.terminals.forkForReal = true;
    f.config->setDefaultShell("/usr/bin/zsh");
    // The user's file turns history on itself, so the check below passes only if the scratch
    // shell's settings win over it.
    std::ofstream(f.home.path() / ".zshrc") << "export FROM_USER_ZSHRC=yes\nHISTFILE=$HOME/.zhist\nSAVEHIST=100\n";

    auto s = f.make(1, {}, true);
    f.terminals.last->ready();
    auto* t = f.terminals.last;
    ASSERT_GT(t->pid, 0);
    // The "-word" forms print their word only for an unset variable; an empty HISTFILE would leave
    // a gap between the colons and fail.
    t->sendAsTyped("echo \"R\"\"X:$FROM_USER_ZSHRC:${HISTFILE-unset}:$SAVEHIST:${ZDOTDIR-none}:$ZORVIK_SCRATCH:"
                   "${ZORVIK_SESSION-nosession}\"\n");
    std::string out = readPty(t->master, 60000, "RX:yes:unset:0:none:1:nosession");
    EXPECT_NE(out.find("RX:yes:unset:0:none:1:nosession"), std::string::npos) << out;

    t->sendAsTyped("echo secret-command\nexit\n");
    // zsh may write its history as it exits, so the files are looked for only after the process
    // has ended.
    EXPECT_NE(zorvik::test::waitForExit(t->pid, 10000), -1);
    t->pid = -1;
    EXPECT_FALSE(fs::exists(f.home.path() / ".zhist"));
    EXPECT_FALSE(fs::exists(f.home.path() / ".zsh_history"));
}

// An agent quit with Ctrl+C dies of SIGINT. The session's shell goes on to
// the login shell after it all the same, as after any other end, with what
// the agent printed still on the terminal: the session stays open.
TEST(SessionShell, ACommandThatDiesOfCtrlCLeavesTheSessionOpen) {
    struct Ending {
        const char* name;
        const char* agent;  // the fake agent's script
        const char* typed;  // typed once it runs
    };
    // In the first case the terminal sends SIGINT to the whole foreground group; in the second the
    // script signals itself alone, and its last sleep is never reached.
    const Ending endings[] = {
        {"Ctrl+C typed", "#!/bin/sh\necho agent-ready\nexec sleep 300\n", "\x03"},
        {"killed itself with SIGINT", "#!/bin/sh\necho agent-ready\nkill -INT $$\nsleep 300\n", ""},
    };
    std::vector<std::string> shells{"/bin/bash", "/bin/sh"};
    if (fs::exists("/usr/bin/zsh"))
        shells.push_back("/usr/bin/zsh");
    for (const std::string& shell : shells)
        for (const Ending& ending : endings) {
            SCOPED_TRACE(shell + ", " + ending.name);
            SessionFixture f;
            f.terminals.forkForReal = true;
            f.config->setDefaultShell(shell);
            const fs::path agent = f.home.path() / "bin" / "claude";
            fs::create_directories(agent.parent_path());
            std::ofstream(agent) << ending.agent;
            fs::permissions(agent, fs::perms::owner_all);

            Profile profile;
            profile.name = "agent";
            profile.cwd = f.home.path().string();
            profile.command = "'" + agent.string() + "'";
            auto s = f.make(1, profile);
            f.terminals.last->ready();
            auto* t = f.terminals.last;
            ASSERT_GT(t->pid, 0);
            // Ctrl+C typed before the agent runs would reach the shell instead, so its first
            // output is awaited.
            std::string out = readPty(t->master, 60000, "agent-ready");
            ASSERT_NE(out.find("agent-ready"), std::string::npos) << out;
            if (*ending.typed)
                t->sendAsTyped(ending.typed);

            // Typed ahead while the agent may still run: the login shell
            // after it reads it.
            t->sendAsTyped("echo \"A\"\"B:$$\"\n");
            const std::string expected = "AB:" + std::to_string(t->pid);
            out += readPty(t->master, 60000, expected);
            EXPECT_NE(out.find(expected), std::string::npos) << out;
            // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has
            // ended.
            EXPECT_EQ(waitpid(t->pid, nullptr, WNOHANG), 0) << "the session's shell ended";
        }
}
