#include "models/ForegroundCommand.h"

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

} // namespace
} // namespace zorvik::test
