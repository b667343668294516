#include "telemetry/RollbackReason.h"
#include "telemetry/TelemetryClasses.h"
#include "telemetry/TelemetryEvent.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using json = nlohmann::json;
using E = TelemetryEvent;

TEST(TelemetryEvents, WireObjects) {
    struct Case {
        TelemetryEvent event;
        const char* wire;
    };
    const Case cases[] = {
        {E::FeatureUsed{Feature::quickSwitcher}, R"({"n":"feature_used","t":"quickSwitcher"})"},
        {E::UpdateOffered{}, R"({"n":"update_offered"})"},
        {E::AppLaunched{bucket(2)}, R"({"n":"app_launched","t":"twoToThree","d":{"restored":2}})"},
        {E::SettingChanged{Setting::notifyOnStuck, false}, R"({"n":"setting_changed","t":"notifyOnStuck","d":{"on":0}})"},
        {E::UpdateRolledBack{RollbackReason::crashed, 2, 4, 1, trialElapsed(45), bucket(3), true, true},
         R"({"n":"update_rolled_back","t":"crashed","d":{"to_major":2,"to_minor":4,"to_patch":1,"elapsed":2,
             "sessions":2,"resumed":1,"bundle_restored":1}})"},
        {E::CrashReported{0}, R"({"n":"crash_reported","d":{"signal":0}})"},
        {E::AppQuit{durationBucket(60), bucket(13)},
         R"({"n":"app_quit","t":"thirteenPlus","d":{"uptime":1,"sessions":5}})"},
        {E::SessionEnded{SessionEndReason::claudeExited, durationBucket(86400)},
         R"({"n":"session_ended","t":"claudeExited","d":{"lifetime":4}})"},
        {E::OnboardingFinished{3, true}, R"({"n":"onboarding_finished","d":{"page":3,"installed_hooks":1}})"},
        {E::UpdateInstalled{false}, R"({"n":"update_installed","d":{"on_restart":0}})"},
        {E::UpdateRolloutUnreadable{}, R"({"n":"update_rollout_unreadable"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(c.event.wire(), json::parse(c.wire));
    }
}

TEST(TelemetryEvents, EveryKindHasItsOwnName) {
    const std::vector<TelemetryEvent> kinds = {
        E::AppLaunched{}, E::AppQuit{}, E::OnboardingFinished{}, E::OnboardingSkipped{}, E::SessionSpawned{},
        E::SessionEnded{}, E::FeatureUsed{}, E::SettingChanged{}, E::ClaudeIntegrationInstalled{},
        E::CrashReported{}, E::UpdateStaged{}, E::UpdateInstalled{}, E::UpdateRolledBack{}, E::UpdateOffered{},
        E::UpdateSkipped{}, E::UpdateRolloutUnreadable{}};
    std::set<std::string_view> names;
    for (const auto& e : kinds)
        names.insert(e.name());
    EXPECT_EQ(names.size(), 16u);
    EXPECT_TRUE(names.count("claude_integration_installed"));
    EXPECT_TRUE(names.count("update_skipped"));
}

TEST(TelemetryClasses, Bounds) {
    const std::pair<std::int64_t, Bucket> counts[] = {
        {-3, Bucket::none},         {0, Bucket::none},          {1, Bucket::one},
        {3, Bucket::twoToThree},    {4, Bucket::fourToSix},     {6, Bucket::fourToSix},
        {7, Bucket::sevenToTwelve}, {12, Bucket::sevenToTwelve}, {13, Bucket::thirteenPlus}};
    for (auto [n, expected] : counts)
        EXPECT_EQ(bucket(n), expected) << n;
    const std::pair<double, DurationBucket> durations[] = {
        {59.9, DurationBucket::underMinute}, {60, DurationBucket::underTenMinutes}, {600, DurationBucket::underHour},
        {3600, DurationBucket::underDay},    {86400, DurationBucket::overDay}};
    for (auto [s, expected] : durations)
        EXPECT_EQ(durationBucket(s), expected) << s;
    const std::pair<double, TrialElapsed> trials[] = {
        {4.9, TrialElapsed::underFiveSeconds}, {5, TrialElapsed::underThirtySeconds},
        {30, TrialElapsed::underTwoMinutes},   {120, TrialElapsed::underTenMinutes},
        {600, TrialElapsed::underHour},        {3600, TrialElapsed::longer}};
    for (auto [s, expected] : trials)
        EXPECT_EQ(trialElapsed(s), expected) << s;
}

template <class E>
void expectRoundTrip(std::size_t count) {
    const auto cases = allCases<E>();
    EXPECT_EQ(cases.size(), count);
    for (E c : cases)
        EXPECT_EQ(fromRawValue<E>(rawValue(c)), c) << rawValue(c);
}

TEST(TelemetryClasses, TextValuesRoundTrip) {
    expectRoundTrip<Bucket>(6);
    expectRoundTrip<DurationBucket>(5);
    expectRoundTrip<TrialElapsed>(6);
    expectRoundTrip<Feature>(20);
    expectRoundTrip<Setting>(11);
    expectRoundTrip<SessionEndReason>(4);
    expectRoundTrip<RollbackReason>(5);
    EXPECT_EQ(fromRawValue<RollbackReason>("Crashed"), std::nullopt) << "letter case counts";
    EXPECT_EQ(fromRawValue<Bucket>(""), std::nullopt);
    EXPECT_EQ(rawValue(Feature::quickTerminal), "quickTerminal");
    EXPECT_EQ(rollbackPhrase(RollbackReason::terminalStalled), "stopped reading a terminal");
}

} // namespace
} // namespace zorvik
