// The settings object as the telemetry client's source of switches and
// install ids, with the client posting to a loopback server.
#include "catalog/AppConfig.h"
#include "telemetry/Telemetry.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik;
using json = nlohmann::json;

// Each switch is checked twice over: in the client's queue right after the call, and in the
// install id and events of the next body the server receives.
TEST(AppConfigTelemetry, SwitchingOffEmptiesTheQueueAndOnAgainSendsUnderANewID) {
    test::TempHome home;
    test::LoopbackHttpServer server;
    AppConfig::Options o;
    o.configPath = home.path() / "config.json";
    o.variant = AppVariant::release; // telemetry on by default
    AppConfig config(std::move(o));
    config.setOnboardingSeen(true);

    Telemetry::Parts parts;
    // The lookup finds no variable whatever its name, so the environment of the machine running
    // the tests cannot change the outcome.
    parts.environment = TelemetryEnvironment::from([](const char*) { return std::nullopt; }, server.url());
    Telemetry client(std::move(parts));
    client.configure(&config);

    client.record(TelemetryEvent::FeatureUsed{Feature::groupWalked});
    client.flush();
    ASSERT_TRUE(server.waitForRequests(1));
    const std::string firstID = json::parse(server.requests()[0].body)["install"];
    EXPECT_EQ(config.telemetryInstallID(), firstID);

    // These two are left unflushed, so that switching off has something to drop.
    client.record(TelemetryEvent::FeatureUsed{Feature::sessionWalked});
    client.record(TelemetryEvent::FeatureUsed{Feature::quickTerminal});
    config.setTelemetryEnabled(false);
    // No turn of the event loop comes between the switch and this check, so the queue has to be
    // emptied within the setter call itself.
    EXPECT_EQ(client.queuedCount(), 0u);
    client.record(TelemetryEvent::FeatureUsed{Feature::quickSwitcher});
    EXPECT_EQ(client.queuedCount(), 0u) << "nothing is recorded while switched off";

    config.setTelemetryEnabled(true);
    client.record(TelemetryEvent::UpdateOffered{});
    client.flush();
    ASSERT_TRUE(server.waitForRequests(2));
    const json second = json::parse(server.requests()[1].body);
    EXPECT_NE(second["install"], firstID);
    // Comparing the whole array shows that none of the three events recorded around the switch-off
    // was sent late under the new id.
    EXPECT_EQ(second["events"], json::array({{{"n", "update_offered"}}}));
}

// The settings file edited by hand to switch telemetry off reaches the
// client the same way the switch does: through the settings' own signal.
TEST(AppConfigTelemetry, AnEditedFileThatSwitchesOffEmptiesTheQueue) {
    test::TempHome home;
    test::LoopbackHttpServer server;
    AppConfig::Options o;
    o.configPath = home.path() / "config.json";
    o.variant = AppVariant::release;
    AppConfig config(std::move(o));
    // Construction alone writes no file, so the defaults are saved first to give the edit below
    // something to start from.
    test::saveSettingsNow(config);

    Telemetry::Parts parts;
    parts.environment = TelemetryEnvironment::from([](const char*) { return std::nullopt; }, server.url());
    Telemetry client(std::move(parts));
    client.configure(&config);
    client.record(TelemetryEvent::FeatureUsed{Feature::groupWalked});
    // Without an event queued here, the zero at the end would prove nothing.
    ASSERT_EQ(client.queuedCount(), 1u);

    json file = json::parse(test::readFile(config.configPath()));
    file["telemetryEnabled"] = false;
    test::writeFile(config.configPath(), file.dump());
    // This object does not watch its file, so the edit is read by a direct call.
    config.reloadFromDisk();
    EXPECT_FALSE(config.telemetryEnabled());
    EXPECT_EQ(client.queuedCount(), 0u);
}
