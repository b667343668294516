// The Antigravity integration with a stand-in `agy` (no Antigravity
// command-line tool can be installed here): the copied plugin, its switch,
// the verdict and the quiet repair.

#include "AgentToolHome.h"
#include "platform/AppVersion.h"
#include "platform/ResourceBundle.h"
#include "status/StatusFolder.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;

namespace {

AntigravityIntegration agy() { return {}; }

// Like the real tool: switches the plugin on in config.json.
const std::string enablingAgy =
    "[ \"$1 $2 $3\" = 'plugin enable zorvik' ] || exit 2\n"
    "printf '%s' '{\"plugins\":{\"zorvik\":{\"enabled\":true}}}' > \"$HOME/.gemini/config/config.json\"\n";

} // namespace

TEST(AntigravityIntegration, InstallCopiesAndStampsThePluginWithoutAgy) {
    AgentToolHome h;
    EXPECT_EQ(agy().health(), IntegrationHealth::notInstalled());
    EXPECT_EQ(agy().install(), "Installed the zorvik plugin for Antigravity in ~/.gemini/config/plugins/zorvik. "
                               "Start a new Antigravity session to pick it up.");
    const fs::path folder = h.root / ".gemini/config/plugins/zorvik";
    const auto own = *ResourceBundle::find("AntigravityPlugin");
    const auto shared = *ResourceBundle::find("ZorvikPlugin");
    for (const auto& rel : AntigravityIntegration::payloadFiles()) {
        if (rel == "plugin.json")
            continue;
        const fs::path source = (fs::exists(own / rel) ? own : shared) / rel;
        EXPECT_EQ(readAll(folder / rel), readAll(source)) << rel;
    }
    const auto manifest = nlohmann::json::parse(readAll(folder / "plugin.json"));
    EXPECT_EQ(manifest["version"], appVersion());
    EXPECT_EQ(manifest["name"], "zorvik");
    EXPECT_TRUE(agy().isPluginInstalled());
    EXPECT_FALSE(AntigravityIntegration::needsInstall());
    EXPECT_EQ(agy().health(), IntegrationHealth::installed());
    // Enabling an enabled plugin needs no agy.
    EXPECT_TRUE(offMain([] { return agy().enablePlugin(); }).empty());
}

TEST(AntigravityIntegration, TheSwitchIsReadFromConfigJson) {
    AgentToolHome h;
    agy().install();
    const fs::path config = h.root / ".gemini/config/config.json";
    struct Case {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        {R"({"plugins": {"zorvik": {"enabled": false}}})", false},
        {R"({"plugins": {"zorvik": {"enabled": true}}})", true},
        {R"({"plugins": {"zorvik": {"enabled": "false"}}})", true},
        {R"({"plugins": {"other": {"enabled": false}}})", true},
        {R"({"plugins": []})", true},
        {"not json", true},
    };
    for (const auto& c : cases) {
        writeFile(config, c.text);
        EXPECT_EQ(AntigravityIntegration::pluginEnabled(), c.enabled) << c.text;
        EXPECT_EQ(agy().isPluginDisabled(), !c.enabled) << c.text;
    }
    fs::remove(config);
    EXPECT_TRUE(AntigravityIntegration::pluginEnabled());
}

TEST(AntigravityIntegration, EnablingRunsAgyAndReportsItsFailures) {
    AgentToolHome h;
    agy().install();
    const fs::path config = h.root / ".gemini/config/config.json";
    writeFile(config, R"({"plugins": {"zorvik": {"enabled": false}}})");
    const auto health = agy().health();
    EXPECT_EQ(health, IntegrationHealth::broken({"The zorvik plugin is switched off in Antigravity — run `agy plugin "
                                                 "enable zorvik`."}));

    EXPECT_EQ(failureOf([] { return agy().enablePlugin(); }), "Antigravity isn't on the PATH a login shell sees.");
    h.tool("agy", "echo nope >&2; exit 1\n");
    EXPECT_EQ(failureOf([] { return agy().enablePlugin(); }), "`agy plugin enable zorvik` failed.");
    AgentTool::setRunLimit(std::chrono::seconds(1));
    h.tool("agy", "sleep 30\n");
    EXPECT_EQ(failureOf([] { return agy().enablePlugin(); }),
              "`agy plugin enable zorvik` failed: it didn't finish within 1 second.");
    EXPECT_THROW(agy().enablePlugin(), InstallError); // never on the main thread

    h.tool("agy", enablingAgy);
    EXPECT_EQ(offMain([] { return agy().enablePlugin(); }), std::vector<std::string>{config.string()});
    EXPECT_FALSE(agy().isPluginDisabled());
    EXPECT_EQ(agy().health(), IntegrationHealth::installed());
}

TEST(AntigravityIntegration, HealthAndRepairOfADamagedPlugin) {
    AgentToolHome h;
    agy().install();
    const fs::path folder = h.root / ".gemini/config/plugins/zorvik";

    fs::remove(folder / "hooks.json");
    EXPECT_EQ(agy().health(), IntegrationHealth::broken({"The zorvik plugin is missing hooks.json."}));
    EXPECT_TRUE(AntigravityIntegration::needsInstall());
    fs::remove(folder / "mcp/server.js");
    EXPECT_EQ(agy().health(), IntegrationHealth::broken({"The zorvik plugin is missing hooks.json, mcp/server.js."}));
    agy().reconcile();
    EXPECT_EQ(agy().health(), IntegrationHealth::installed());

    // An older stamp: named in the verdict and repaired; no stamp: no sentence, but still repaired.
    writeFile(folder / "plugin.json", R"({"name":"zorvik","version":"0.0.1"})");
    EXPECT_EQ(agy().health(), IntegrationHealth::broken({"Antigravity is running Zorvik 0.0.1's plugin, not " +
                                                         appVersion() + "."}));
    agy().refreshIfInstalled();
    EXPECT_EQ(AntigravityIntegration::installedVersion(), appVersion());
    writeFile(folder / "plugin.json", R"({"name":"zorvik"})");
    EXPECT_EQ(agy().health(), IntegrationHealth::installed());
    EXPECT_TRUE(AntigravityIntegration::needsInstall());
    agy().reconcile();
    EXPECT_EQ(AntigravityIntegration::installedVersion(), appVersion());

    // A changed shared script is put back.
    appendFile(folder / "hooks/lib.js", "// changed\n");
    EXPECT_TRUE(AntigravityIntegration::needsInstall());
    agy().reconcile();
    EXPECT_FALSE(AntigravityIntegration::needsInstall());

    // Without its manifest the plugin counts as not installed and is left alone.
    fs::remove(folder / "plugin.json");
    EXPECT_EQ(agy().health(), IntegrationHealth::notInstalled());
    agy().reconcile();
    EXPECT_FALSE(fs::exists(folder / "plugin.json"));
    EXPECT_TRUE(agy().hooksSilent(std::chrono::system_clock::time_point{}));
}

TEST(AntigravityIntegration, OldHooksStillRunningAreNamed) {
    AgentToolHome h;
    agy().install();
    writeFile(StatusFolder::heartbeatPath("antigravity"), R"({"version":"0.0.1","ts":1700000000000})");
    EXPECT_EQ(agy().health(), IntegrationHealth::broken({"Antigravity sessions already open are running Zorvik "
                                                         "0.0.1's hooks — start a new one."}));
    EXPECT_FALSE(agy().hooksSilent(std::chrono::system_clock::from_time_t(1700000000)));
}

TEST(AntigravityIntegration, AMissingResourceFolderIsASentence) {
    AgentToolHome h;
    const fs::path empty = h.root / "no-resources";
    fs::create_directories(empty);
    ResourceBundle::overrideRoot(empty);
    EXPECT_EQ(failureOf([] { return agy().install(); }), "Bundled AntigravityPlugin resources not found.");
    EXPECT_EQ(failureOf([] { return CodexIntegration::writeMarketplace(); }), "Bundled CodexPlugin resources not found.");
    EXPECT_FALSE(AntigravityIntegration::needsInstall()); // nothing to install from
    fs::create_directories(empty / "AntigravityPlugin");
    fs::create_directories(empty / "ZorvikPlugin");
    EXPECT_EQ(failureOf([] { return agy().install(); }), "This Zorvik installation is missing plugin.json.");
    ResourceBundle::overrideRoot(std::nullopt);
}
