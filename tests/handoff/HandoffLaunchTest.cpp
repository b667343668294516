/*
 * Checks how a starting process decides from its environment whether it is to receive a handoff,
 * and what follows from that decision. valid() gives a complete environment, each table case
 * alters a copy of it, and launch() builds the result expected from HandoffLaunch::from. That
 * result is an optional: with a launch in it the initial role is receiving and the tray flag
 * starts off, with none the process starts normally. What GivingHandoff::launchEnvironment writes
 * is read back through the same from(), so the two must agree on names and formats.
 */
#include "handoff/AppChrome.h"
#include "handoff/GivingHandoff.h"
#include "handoff/HandoffLaunch.h"
#include "handoff/HandoffState.h"

#include <gtest/gtest.h>

using namespace zorvik;

namespace {

// The shortest token the table accepts: 32 characters pass where 31 are refused.
const std::string token32(32, 'a');
const std::string token64 = std::string(32, 'a') + std::string(32, '7');

// PATH takes no part in the result; it is here to show that unrelated variables are ignored.
HandoffLaunch::Environment valid() {
    return {{"ZORVIK_HANDOFF_SOCKET", "/tmp/h/h.sock"}, {"ZORVIK_HANDOFF_TOKEN", token64},
            {"ZORVIK_HANDOFF_PARENT", "4242"}, {"PATH", "/usr/bin"}};
}

struct LaunchCase {
    const char* what;
    std::map<std::string, std::optional<std::string>> changes; // none removes the variable
    AppVariant variant;
    // None means that from() refuses the launch as a whole, unlike a launch that merely lost its
    // fault or version.
    std::optional<HandoffLaunch> expected;
};

// The socket path must stay the one in valid(). The defaults stand for no fault and no giving
// version, so a case whose fault or version is ignored expects plain launch(4242).
HandoffLaunch launch(std::int32_t parent, std::string token = token64,
                     std::optional<HandoffTestFault> fault = std::nullopt, std::string fromVersion = {}) {
    return {"/tmp/h/h.sock", std::move(token), parent, fault, std::move(fromVersion)};
}

} // namespace

// Socket, token and parent are required: one missing or malformed value and there is no launch.
// The fault and the giving version are optional: a bad value is dropped and the launch still
// stands.
TEST(HandoffLaunch, ReadsTheEnvironmentOfAReceivingLaunch) {
    // The parent must be a whole decimal number from 2 to 2147483647: "+2" reads as 2, but " 42"
    // is refused for its blank and 2147483648 for being one too large. The version is read more
    // leniently: " 01.6.0+build.7\n" loses its whitespace, leading zero and build part and becomes
    // "1.6.0". A fault counts under AppVariant::test alone, and its name is case-sensitive.
    const std::vector<LaunchCase> cases = {
        {"all three set", {}, AppVariant::release, launch(4242)},
        {"no socket", {{"ZORVIK_HANDOFF_SOCKET", std::nullopt}}, AppVariant::release, std::nullopt},
        {"empty socket", {{"ZORVIK_HANDOFF_SOCKET", ""}}, AppVariant::release, std::nullopt},
        {"no token", {{"ZORVIK_HANDOFF_TOKEN", std::nullopt}}, AppVariant::release, std::nullopt},
        {"token of 31", {{"ZORVIK_HANDOFF_TOKEN", std::string(31, 'a')}}, AppVariant::release, std::nullopt},
        {"token of 32", {{"ZORVIK_HANDOFF_TOKEN", token32}}, AppVariant::release, launch(4242, token32)},
        {"no parent", {{"ZORVIK_HANDOFF_PARENT", std::nullopt}}, AppVariant::release, std::nullopt},
        {"empty parent", {{"ZORVIK_HANDOFF_PARENT", ""}}, AppVariant::release, std::nullopt},
        {"parent 1", {{"ZORVIK_HANDOFF_PARENT", "1"}}, AppVariant::release, std::nullopt},
        {"parent 0", {{"ZORVIK_HANDOFF_PARENT", "0"}}, AppVariant::release, std::nullopt},
        {"parent -5", {{"ZORVIK_HANDOFF_PARENT", "-5"}}, AppVariant::release, std::nullopt},
        {"parent abc", {{"ZORVIK_HANDOFF_PARENT", "abc"}}, AppVariant::release, std::nullopt},
        {"parent with a blank", {{"ZORVIK_HANDOFF_PARENT", " 42"}}, AppVariant::release, std::nullopt},
        {"parent past 32 bits", {{"ZORVIK_HANDOFF_PARENT", "2147483648"}}, AppVariant::release, std::nullopt},
        {"parent a lone sign", {{"ZORVIK_HANDOFF_PARENT", "+"}}, AppVariant::release, std::nullopt},
        {"parent 2", {{"ZORVIK_HANDOFF_PARENT", "2"}}, AppVariant::release, launch(2)},
        {"parent +2", {{"ZORVIK_HANDOFF_PARENT", "+2"}}, AppVariant::release, launch(2)},
        {"parent at the 32-bit top", {{"ZORVIK_HANDOFF_PARENT", "2147483647"}}, AppVariant::local,
         launch(2147483647)},
        {"fault in release", {{"ZORVIK_HANDOFF_TEST_FAULT", "crash"}}, AppVariant::release, launch(4242)},
        {"fault in local", {{"ZORVIK_HANDOFF_TEST_FAULT", "crash"}}, AppVariant::local, launch(4242)},
        {"fault in prerelease", {{"ZORVIK_HANDOFF_TEST_FAULT", "crash"}}, AppVariant::prerelease, launch(4242)},
        {"fault in test", {{"ZORVIK_HANDOFF_TEST_FAULT", "crash"}}, AppVariant::test,
         launch(4242, token64, HandoffTestFault::crash)},
        {"each fault name", {{"ZORVIK_HANDOFF_TEST_FAULT", "stopReading"}}, AppVariant::test,
         launch(4242, token64, HandoffTestFault::stopReading)},
        {"fault in other case", {{"ZORVIK_HANDOFF_TEST_FAULT", "Crash"}}, AppVariant::test, launch(4242)},
        {"unknown fault", {{"ZORVIK_HANDOFF_TEST_FAULT", "explode"}}, AppVariant::test, launch(4242)},
        // The giving version, in its short form; anything else is no version.
        {"from version", {{"ZORVIK_HANDOFF_FROM_VERSION", "1.6.0"}}, AppVariant::release,
         launch(4242, token64, std::nullopt, "1.6.0")},
        {"from a prerelease", {{"ZORVIK_HANDOFF_FROM_VERSION", "2.0.0-beta.2"}}, AppVariant::release,
         launch(4242, token64, std::nullopt, "2.0.0-beta.2")},
        {"from version with build", {{"ZORVIK_HANDOFF_FROM_VERSION", " 01.6.0+build.7\n"}}, AppVariant::release,
         launch(4242, token64, std::nullopt, "1.6.0")},
        {"from no version", {{"ZORVIK_HANDOFF_FROM_VERSION", "yesterday's"}}, AppVariant::release, launch(4242)},
        {"from an empty version", {{"ZORVIK_HANDOFF_FROM_VERSION", ""}}, AppVariant::release, launch(4242)},
        {"from a version too long", {{"ZORVIK_HANDOFF_FROM_VERSION", "1.6.0-" + std::string(80, 'a')}},
         AppVariant::release, launch(4242)},
    };
    for (const LaunchCase& c : cases) {
        // Built anew for each case, so that no change leaks into the next one.
        HandoffLaunch::Environment env = valid();
        for (const auto& [name, value] : c.changes) {
            // An empty string still counts as a value here: it sets the variable to nothing, which
            // is another case than removing it.
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        EXPECT_EQ(HandoffLaunch::from(env, c.variant), c.expected) << c.what;
    }
}

// What the giving version puts in the new one's environment is what the
// new one reads, its own version among it.
TEST(HandoffLaunch, TheNewVersionReadsWhatTheGivingOneWrites) {
    // The base environment holds only HOME, so every handoff variable that from() finds was put
    // there by launchEnvironment.
    const GivingHandoff::Environment env = GivingHandoff::launchEnvironment(
        {{"HOME", "/home/u"}}, "/tmp/h/h.sock", token64, 4242, std::nullopt, "1.6.0");
    EXPECT_EQ(HandoffLaunch::from(env, AppVariant::release), launch(4242, token64, std::nullopt, "1.6.0"));
}

TEST(HandoffLaunch, InheritsOnlyTheListedVariables) {
    const HandoffLaunch::Environment env = {
        {"PATH", "/usr/bin"}, {"HOME", "/home/u"}, {"ZORVIK_ROLLOUT_BUCKET", "17"}};
    // The maps are compared whole, so a variable let through by mistake fails too, as PATH would
    // here. The extra parentheses keep the macro from splitting its argument at the commas inside
    // the braces.
    EXPECT_EQ(HandoffLaunch::inheritedEnvironment(env),
              (HandoffLaunch::Environment{{"HOME", "/home/u"}, {"ZORVIK_ROLLOUT_BUCKET", "17"}}));
}

TEST(HandoffLaunch, RoleAndTrayStartFromTheLaunchParameters) {
    const auto withLaunch = HandoffLaunch::from(valid(), AppVariant::release);
    // Stops here if nothing was read, since the checks below would otherwise run on an empty
    // optional and test the normal start instead.
    ASSERT_TRUE(withLaunch);
    EXPECT_EQ(HandoffState::initialRole(withLaunch), HandoffRole::receiving);
    EXPECT_FALSE(AppChrome::initialMenuBarInserted(withLaunch));
    EXPECT_EQ(HandoffState::initialRole(std::nullopt), HandoffRole::none);
    EXPECT_TRUE(AppChrome::initialMenuBarInserted(std::nullopt));

    // This test process has no launch parameters: it starts as a normal
    // launch does.
    EXPECT_FALSE(HandoffLaunch::fromThisProcess());
    EXPECT_EQ(HandoffState::initialRole(HandoffLaunch::fromThisProcess()), HandoffRole::none);
}

TEST(HandoffLaunch, TheTrayFlagAnnouncesOnlyRealChanges) {
    AppChrome chrome(true);
    std::vector<bool> announced;
    // Connected without a context object, the lambda runs directly inside the emitting call, so
    // the vector is up to date as soon as the setter returns and no event loop is needed.
    QObject::connect(&chrome, &AppChrome::menuBarInsertedChanged, [&](bool inserted) { announced.push_back(inserted); });
    chrome.setMenuBarInserted(true);
    EXPECT_TRUE(announced.empty());
    // The first call changes true to false and is announced; the second finds false already set
    // and stays silent, which leaves exactly one entry.
    chrome.setMenuBarInserted(false);
    chrome.setMenuBarInserted(false);
    EXPECT_EQ(announced, std::vector<bool>{false});
    EXPECT_FALSE(chrome.menuBarInserted());
}
