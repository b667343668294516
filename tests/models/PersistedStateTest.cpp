#include "models/PersistedState.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

std::string stateWithName(const std::string& jsonName) {
    return R"({"collapsedGroups":[],"sessions":[{"cwd":"/","muted":false,"customName":")" + jsonName + R"("}]})";
}

TEST(PersistedState, AHugeStringIsCutWhileReadingNeverInsideACharacterOrEscape) {
    struct Case {
        const char* what;
        std::string unit; // as written in the file
    };
    const Case cases[] = {
        {"plain", "n"},
        {"two-byte characters", "\xC3\xA9"},
        {"escaped quotes", "\\\""},
        {"escaped surrogate pairs", "\\ud83d\\ude00"},
        {"escaped controls", "\\u0007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name;
        while (name.size() < (1u << 20))
            name += c.unit;
        const auto state = PersistedState::decode(stateWithName(name + "tail"));
        ASSERT_TRUE(state) << "a long name leaves the file readable";
        ASSERT_EQ(state->sessions.size(), 1u);
        const std::string& kept = *state->sessions[0].customName;
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LE(kept.size(), 64u * 1024);
        EXPECT_EQ(kept.find("tail"), std::string::npos);
    }
    // Short strings and everything after a cut one are read as written.
    const auto state = PersistedState::decode(
        R"({"collapsedGroups":["g"],"sessions":[{"cwd":"/x\"y","muted":true,"customName":")" +
        std::string(200000, 'n') + R"("},{"cwd":"/z","muted":false}]})");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->sessions.size(), 2u);
    EXPECT_EQ(state->sessions[0].cwd, "/x\"y");
    EXPECT_TRUE(state->sessions[0].muted);
    EXPECT_EQ(state->sessions[1].cwd, "/z");
    EXPECT_EQ(state->collapsedGroups, std::vector<std::string>{"g"});
}

} // namespace
} // namespace zorvik
