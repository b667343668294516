#include "models/ForegroundCommand.h"
#include "platform/ProcessTable.h"

#include "TempHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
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
    ::waitpid(shell, nullptr, 0);
    EXPECT_EQ(seen, std::optional<std::string>("codex --full-auto"));
    EXPECT_TRUE(ForegroundCommand::isAgent(seen));
}

} // namespace
} // namespace zorvik::test
