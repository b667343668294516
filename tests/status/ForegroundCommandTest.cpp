#include "status/ForegroundCommand.h"
#include "platform/ProcessTable.h"

#include "ProgramRuns.h"
#include "ShellOnPty.h"
#include "TempHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

TEST(ForegroundCommandShorten, ReadsLikeARowAndCountsCharactersNotBytes) {
    std::string thumbs;
    for (int i = 0; i < 45; ++i)
        thumbs += "\U0001F44D\U0001F3FD"; // one character: a thumb and its skin tone
    std::string thumbs37;
    for (int i = 0; i < 37; ++i) // "a " and 37 make 39
        thumbs37 += "\U0001F44D\U0001F3FD";
    struct Case {
        std::string line;
        std::optional<std::string> shown;
        bool agent;
    };
    const Case cases[] = {
        {"/opt/tools/claude --resume abc", "claude --resume abc", true},
        {"node /opt/cli/bin/claude", "node /opt/cli/bin/claude", false},
        {"codex\n--full-auto", "codex --full-auto", true},
        {"Aider   --model x", "Aider --model x", true},
        {"agy", "agy", true},
        {"vim notes.txt", "vim notes.txt", false},
        {"python3 -m http.server 8000 --bind 127.0.0.1 --directory /srv", "python3 -m http.server 8000 --bind 127.\u2026",
         false},
        {"echo " + std::string(35, 'x'), "echo " + std::string(35, 'x'), false}, // exactly 40
        {"a " + thumbs, "a " + thumbs37 + "\u2026", false},
        {"   ", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto shown = ForegroundCommand::shorten(c.line);
        EXPECT_EQ(shown, c.shown) << c.line;
        EXPECT_EQ(ForegroundCommand::isAgent(shown), c.agent) << c.line;
    }
}

TEST(ForegroundCommandSpelled, ACommandLineIsWrittenAsAShellWouldWriteIt) {
    using Words = std::vector<std::string>;
    const std::pair<Words, std::string> cases[] = {
        {{"/usr/bin/python3", "-c", "import time; time.sleep(303)"}, "python3 -c 'import time; time.sleep(303)'"},
        {{"vim", "notes.txt"}, "vim notes.txt"},
        {{"/opt/my tools/vim", "my notes.txt"}, "vim 'my notes.txt'"},
        {{"echo", "it's", ""}, "echo 'it'\\''s' ''"},
        {{"grep", "-e", "a|b", "--color=auto", "~/x", "$HOME", "*"}, "grep -e 'a|b' --color=auto '~/x' '$HOME' '*'"},
        {{"printf", "caf\u00e9", "two\nlines"}, "printf caf\u00e9 'two\nlines'"},
        {{"node", "/usr/lib/node_modules/.bin/codex", "--yolo"}, "node /usr/lib/node_modules/.bin/codex --yolo"},
        {{}, ""},
    };
    for (const auto& [words, line] : cases)
        EXPECT_EQ(ForegroundCommand::spelled(words), line) << line;
    // Shown whole up to its own limit, or a row's.
    const std::string spelled = ForegroundCommand::spelled({"python3", "-c", "import time; time.sleep(303)"});
    EXPECT_EQ(ForegroundCommand::shorten(spelled, ForegroundCommand::wholeLength), spelled);
    EXPECT_EQ(ForegroundCommand::shorten(spelled), "python3 -c 'import time; time.sleep(303\u2026");
}

TEST(ForegroundCommandLaunchedProgram, AnAgentRunAsAScriptReadsAsTheAgent) {
    const std::pair<std::string, std::string> cases[] = {
        {"node /usr/lib/node_modules/.bin/codex --yolo", "codex --yolo"},
        {"/usr/bin/node /home/me/.npm-global/bin/claude", "claude"},
        {"node /opt/codex/bin/codex.js", "codex"},
        {"python3 /home/me/.local/bin/aider --model x", "aider --model x"},
        {"node  server.js --port 3000", "node  server.js --port 3000"},   // not an agent
        {"node --inspect /usr/bin/codex", "node --inspect /usr/bin/codex"}, // runner options: left alone
        {"node", "node"},
        {"vim codex", "vim codex"},
        {"", ""},
    };
    for (const auto& [line, program] : cases)
        EXPECT_EQ(ForegroundCommand::launchedProgram(line), program) << line;
}

// A shell with no terminal to ask (its own session, none attached) is read
// by its newest child.
TEST(ForegroundCommandOf, AShellWithoutATerminalIsReadByItsNewestChildThroughItsInterpreter) {
    TempHome home;
    const auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "codex");
        script << "#!/usr/bin/env node\nsetTimeout(() => {}, 20000);\n";
    }
    std::filesystem::permissions(bin / "codex", std::filesystem::perms::owner_all);
    const std::string command = "PATH='" + bin.string() + "':$PATH codex --full-auto & wait";
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<std::string> seen;
    for (int i = 0; i < 100 && seen != std::optional<std::string>("codex --full-auto"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = ForegroundCommand::of(shell);
    }
    if (const auto child = ProcessTable::newestChild(shell))
        ::kill(*child, SIGTERM);
    ::kill(shell, SIGTERM);
    test::reapWithin(shell, "sh -c \"" + command + "\"");
    EXPECT_EQ(seen, std::optional<std::string>("codex --full-auto"));
    EXPECT_TRUE(ForegroundCommand::isAgent(seen));
}

// A stand-in shell (with no terminal) whose child either runs with its
// command line blank, as a program caught inside its exec reads, or has
// ended and waits unreaped.
TEST(ForegroundCommandOf, AChildWithoutACommandLineGoesByItsNameUntilItHasEnded) {
    struct Case {
        bool ended;
        std::optional<std::string> shown;
    };
    for (const Case& c : {Case{false, "blank-args"}, Case{true, std::nullopt}}) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t shell = ::fork();
        ASSERT_GE(shell, 0);
        if (shell == 0) {
            ::setsid();
            const pid_t child = ::fork();
            if (child == 0) {
                if (c.ended)
                    ::_exit(0);
                ::prctl(PR_SET_NAME, "blank-args");
                // Blank every argument byte, the way the kernel shows a
                // process whose new arguments are not yet set up.
                char buffer[4096];
                ssize_t length = 0;
                const int fd = ::open("/proc/self/cmdline", O_RDONLY);
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    length += n;
                std::memset(program_invocation_name, 0, static_cast<std::size_t>(length));
                (void)!::write(ready[1], "x", 1);
                ::pause();
                ::_exit(0);
            }
            if (c.ended) {
                siginfo_t info{};
                ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT); // ended, not reaped
            }
            if (c.ended)
                (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        pollfd wait{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 20000), 1) << "the stand-in's child never got ready";
        EXPECT_EQ(ForegroundCommand::of(shell), c.shown) << (c.ended ? "ended" : "running");
        if (const auto child = ProcessTable::newestChild(shell))
            ::kill(*child, SIGKILL);
        ::kill(shell, SIGKILL);
        ::waitpid(shell, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

// The startup file a test's login shell reads: a prompt to wait for, and
// whatever the test adds.
void writeProfile(const std::filesystem::path& home, const std::string& more = {}) {
    std::ofstream(home / ".bash_profile") << "PS1='ready> '\n" << more;
}

// What a real login shell on its own terminal runs in the foreground, as
// typed at its prompt, is named; an agent run as a script of its
// interpreter is named as the script, and a pipeline with an agent in it
// by the agent.
TEST(ForegroundCommandOf, NamesWhatRunsInTheForegroundOfARealShellsTerminal) {
    TempHome home;
    const auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "codex");
        script << "#!/usr/bin/env node\nsetTimeout(() => {}, 120000);\n";
    }
    std::filesystem::permissions(bin / "codex", std::filesystem::perms::owner_all);
    writeProfile(home.path(), "export PATH=\"$HOME/bin:$PATH\"\n");
    struct Case {
        std::string typed;
        std::string named;
    };
    const Case cases[] = {
        {"sleep 120", "sleep 120"},
        {"sleep 120 | cat", "sleep 120"},        // a pipeline by its leader
        {"true | sleep 120", "sleep 120"},       // its leader has ended
        {"(sleep 120; :)", "sleep 120"},         // a subshell by what it runs
        {"codex --full-auto", "codex --full-auto"},
        {"sh -c 'sleep 120; :'", "sh -c 'sleep 120; :'"}, // written with its quoting
        {"tail -f /dev/null | codex --full-auto", "codex --full-auto"}, // an agent anywhere in the pipeline
        {"sleep 120 | codex --full-auto | cat", "codex --full-auto"},
    };
    for (const Case& c : cases) {
        ShellOnPty shell(home.path());
        ASSERT_TRUE(shell.started());
        ASSERT_TRUE(shell.printed("ready> ")) << shell.output();
        EXPECT_EQ(ForegroundCommand::of(shell.pid()), std::nullopt) << "at the prompt";
        shell.type(c.typed + "\n");
        std::optional<std::string> seen;
        EXPECT_TRUE(eventually([&] {
            seen = ForegroundCommand::of(shell.pid());
            return seen == c.named;
        })) << c.typed << " read as " << seen.value_or("(none)") << "\n" << shell.output();
    }
}

// A job sent to the background leaves the shell at its prompt: nothing
// runs in the foreground, though the job is the shell's newest child.
TEST(ForegroundCommandOf, ABackgroundJobAloneIsNoForegroundCommand) {
    TempHome home;
    writeProfile(home.path());
    ShellOnPty shell(home.path());
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.printed("ready> ")) << shell.output();
    shell.type("sleep 300 & echo job-$!-started\n");
    ASSERT_TRUE(shell.printed("-started\r\n")) << shell.output();
    ASSERT_TRUE(shell.printed("ready> ")) << shell.output();
    const std::string& out = shell.output();
    const auto at = out.rfind("job-") + 4;
    const pid_t job = std::stoi(out.substr(at, out.find('-', at) - at));
    ASSERT_TRUE(eventually([&] { return ProcessTable::commandLine(job) == "sleep 300"; }));
    ASSERT_EQ(ProcessTable::newestChild(shell.pid()), std::optional<int32_t>(job));
    EXPECT_EQ(ForegroundCommand::of(shell.pid()), std::nullopt);

    // Brought back to the foreground it is named again.
    shell.type("fg\n");
    std::optional<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        seen = ForegroundCommand::of(shell.pid());
        return seen == "sleep 300";
    })) << seen.value_or("(none)");
}

// A login shell still busy with its startup file, in a subshell of its own
// (a copy of the shell, named as the shell is), runs nothing in the
// foreground though a command is typed ahead; once it is done, the typed
// command runs and is named.
TEST(ForegroundCommandOf, TheShellBusyInItsOwnSubshellNamesNothingUntilTheTypedCommandRuns) {
    TempHome home;
    const auto hold = home.path() / "hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    writeProfile(home.path(), "held=$(read -r line < \"$HOME/hold\"; echo \"$line\")\n");
    ShellOnPty shell(home.path());
    ASSERT_TRUE(shell.started());
    const std::optional<std::string> shellLine = "/bin/bash -l";
    std::optional<int32_t> subshell;
    ASSERT_TRUE(eventually([&] {
        subshell = ProcessTable::newestChild(shell.pid());
        return subshell && ProcessTable::commandLine(*subshell) == shellLine;
    }));
    shell.type("sleep 120\n");
    EXPECT_EQ(ForegroundCommand::of(shell.pid()), std::nullopt);
    EXPECT_EQ(ProcessTable::newestChild(shell.pid()), subshell) << "still busy with its startup file";

    {
        std::ofstream(hold) << "go\n";
    }
    std::optional<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        seen = ForegroundCommand::of(shell.pid());
        return seen == "sleep 120";
    })) << seen.value_or("(none)") << "\n" << shell.output();
}

} // namespace
} // namespace zorvik::test
