#include "status/ForegroundCommand.h"
#include "platform/ProcessTable.h"

#include "ProgramRuns.h"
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

TEST(ForegroundCommandOf, ReadsTheShellsNewestChildThroughItsInterpreter) {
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

// A stand-in shell whose child either runs with its command line blank, as
// a program caught inside its exec reads, or has ended and waits unreaped.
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

} // namespace
} // namespace zorvik::test
