// The Codex integration without the real agent: locations, versions, the
// switch, the verdict, the app server's reply, and a stand-in `codex` that
// fails, complains or hangs.

#include "AgentToolHome.h"
#include "platform/AppVersion.h"
#include "status/StatusFolder.h"
#include "status/integrations/AgentIntegrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;

namespace {

// Each call makes a new object, so what one call leaves for the next has to be in the files of the
// test home or in static state, not in the integration itself.
CodexIntegration codex() { return {}; }

// The place of an installed copy when CODEX_HOME isn't set. The folder's name is the version, so a
// test installs a version just by creating its folder.
fs::path cache(const AgentToolHome& h, const std::string& version) {
    return h.root / ".codex/plugins/cache/zorvik/zorvik" / version;
}

// Builds one hook as the app server lists it. The current hash is two hashes joined by a slash,
// and a null trust leaves trustStatus out altogether, which is a different case from a status
// other than "trusted".
std::string hookLine(const std::string& key, const char* trust, const std::string& plugin = "zorvik@zorvik") {
    nlohmann::json hook{{"key", key}, {"currentHash", "sha256:1/sha256:2"}, {"pluginId", plugin}};
    if (trust)
        hook["trustStatus"] = trust;
    return hook.dump();
}

} // namespace

TEST(CodexIntegration, LocationsFollowCodexHomeButTheMarketplaceStaysHome) {
    AgentToolHome h;
    // The tilde has to be expanded by the integration, against the test home, since no shell sees
    // this value.
    ScopedEnv codexHome("CODEX_HOME", "~/work/codex");
    EXPECT_EQ(CodexIntegration::configFile(), h.root / "work/codex/config.toml");
    EXPECT_EQ(CodexIntegration::cacheDir("1.2.0"), h.root / "work/codex/plugins/cache/zorvik/zorvik/1.2.0");
    EXPECT_EQ(CodexIntegration::marketplace(), h.root / ".zorvik/codex-marketplace");
    // The version becomes one folder name in a path. Text that is empty, means the same or the
    // parent folder, or contains a slash would lead to another place, so it gives no path.
    for (const char* bad : {"", ".", "..", "1/2", "../x"})
        EXPECT_EQ(CodexIntegration::cacheDir(bad), std::nullopt) << bad;
}

TEST(CodexIntegration, InstalledVersionPrefersOursThenTheGreatestByVersionOrder) {
    struct Case {
        std::vector<std::string> folders;
        std::optional<std::string> version;
    };
    // Versions compare by number, part by part: 0.10.0 beats 0.9.0 and 1.10 beats 1.2.1, though
    // plain text order would say the opposite. Folders that start with a dot don't count as
    // versions, so one holding nothing else means not installed.
    const Case cases[] = {
        {{}, std::nullopt},
        {{".hidden"}, std::nullopt},
        {{"0.9.0", "0.10.0", ".tmp"}, "0.10.0"},
        {{"1.2", "1.2.1", "1.10"}, "1.10"},
        {{"0.10.0", appVersion()}, appVersion()},
    };
    for (const auto& c : cases) {
        // A new home for each case keeps the folders of the case before from being found.
        AgentToolHome h;
        for (const auto& f : c.folders)
            fs::create_directories(cache(h, f));
        EXPECT_EQ(CodexIntegration::installedVersion(), c.version);
        EXPECT_EQ(codex().isPluginInstalled(), c.version.has_value());
    }
    EXPECT_TRUE(CodexIntegration::versionBefore("0.9.0", "0.10.0"));
    EXPECT_FALSE(CodexIntegration::versionBefore("0.10.0", "0.9.0"));
    // When one version runs out of parts first, the shorter one is the earlier.
    EXPECT_TRUE(CodexIntegration::versionBefore("1.0", "1.0.1"));
    // A part that isn't a number sorts before a number, even before 0.
    EXPECT_TRUE(CodexIntegration::versionBefore("1.0.beta", "1.0.0"));
    EXPECT_FALSE(CodexIntegration::versionBefore("1.0", "1.0"));
    // Leading zeros don't make a version earlier.
    EXPECT_FALSE(CodexIntegration::versionBefore("01.0", "1.0"));
}

// The installed copy is created first because a switch counts as off just when there is a plugin
// to switch.
TEST(CodexIntegration, TheSwitchIsThePluginsEnabledKey) {
    AgentToolHome h;
    fs::create_directories(cache(h, appVersion()));
    const fs::path config = h.root / ".codex/config.toml";
    EXPECT_FALSE(codex().isPluginDisabled()); // no file
    writeFile(config, "[plugins.\"zorvik@zorvik\"]\n# enabled = false\nenabled = true\n");
    EXPECT_FALSE(codex().isPluginDisabled());
    writeFile(config, "[plugins.\"other@x\"]\nenabled = false\n[plugins.\"zorvik@zorvik\"]\nenabled = false\n");
    EXPECT_TRUE(codex().isPluginDisabled());

    // Turned on in place, no codex needed.
    EXPECT_EQ(offMain([] { return codex().enablePlugin(); }), std::vector<std::string>{config.string()});
    // The other plugin was off before and stays off, although its line reads the same as ours and
    // comes first.
    EXPECT_EQ(readAll(config), "[plugins.\"other@x\"]\nenabled = false\n[plugins.\"zorvik@zorvik\"]\nenabled = true\n");
    // enablePlugin returns the files it changed, so a plugin that is already on gives an empty
    // list.
    EXPECT_TRUE(offMain([] { return codex().enablePlugin(); }).empty());

    // A plugin that is not installed is never off, and nothing is changed.
    fs::remove_all(h.root / ".codex/plugins");
    // The file still says false here. The missing copy alone decides the answer.
    writeFile(config, "[plugins.\"zorvik@zorvik\"]\nenabled = false\n");
    EXPECT_FALSE(codex().isPluginDisabled());
    EXPECT_TRUE(offMain([] { return codex().enablePlugin(); }).empty());
}

// parseHookList takes everything the server printed, one JSON message per line, and looks for the
// answer with the id 1. Its place among the other lines must not matter.
TEST(CodexIntegration, ReadsTheHookListingFromTheReplyToRequestOne) {
    const std::string initReply = R"({"id":0,"result":{"userAgent":"x"}})";
    struct Case {
        std::string name, output;
        std::vector<std::string> keys;
        std::vector<bool> trusted;
    };
    // A hook is trusted only if its status is exactly "trusted": "modified" and a missing status
    // both give false. Hooks of other plugins are kept in this list. The first usable answer wins
    // even if its data is empty, so the second listing in that case is not read.
    const Case cases[] = {
        {"listing before the initialize reply",
         R"({"id":1,"result":{"data":[{"hooks":[)" + hookLine("zorvik@zorvik:a", "trusted") + "," +
             hookLine("zorvik@zorvik:b", "modified") + "," + hookLine("other@x:c", nullptr, "other@x") + "]}]}}\n" +
             initReply + "\n",
         {"zorvik@zorvik:a", "zorvik@zorvik:b", "other@x:c"},
         {true, false, false}},
        {"an empty data array ends the search",
         initReply + "\n" + R"({"id":1,"result":{"data":[]}})" + "\n" +
             R"({"id":1,"result":{"data":[{"hooks":[)" + hookLine("zorvik@zorvik:a", "trusted") + "]}]}}\n",
         {},
         {}},
        {"a hook without a hash is left out; unusable lines are skipped",
         "not json\n[1]\n{\"method\":\"configWarning\"}\n{\"id\":\"1\",\"result\":{}}\n" +
             std::string(R"({"id":1,"result":{"data":[{"hooks":[{"key":"zorvik@zorvik:x"}, )") +
             hookLine("zorvik@zorvik:y", "trusted") + "]}]}}\n",
         {"zorvik@zorvik:y"},
         {true}},
        {"a reply whose data is not an array of objects is passed over",
         R"({"id":1,"result":{"data":[1]}})" "\n" R"({"id":1,"result":{"data":[{"hooks":[)" +
             hookLine("zorvik@zorvik:z", nullptr) + "]}]}}\n",
         {"zorvik@zorvik:z"},
         {false}},
        {"no reply", initReply + "\n", {}, {}},
    };
    for (const auto& c : cases) {
        const auto hooks = CodexIntegration::parseHookList(c.output);
        // Keys and trust go into two lists so that a mismatch shows which of them differs, and so
        // that the order of the hooks is checked too.
        std::vector<std::string> keys;
        std::vector<bool> trusted;
        for (const auto& h : hooks) {
            keys.push_back(h.key);
            trusted.push_back(h.trusted);
        }
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(trusted, c.trusted) << c.name;
    }
}

TEST(CodexIntegration, TheAppServerGetsTwoRequestsAndItsInputClosesAfterTheAnswer) {
    AgentToolHome h;
    // Like the real server: answers only while its input is open, then
    // waits for the end of its input before leaving.
    h.tool("codex", "[ \"$1\" = app-server ] || exit 2\n"
                    "read first; read second\n"
                    "printf '%s\\n%s\\n' \"$first\" \"$second\" > \"$HOME/requests\"\n"
                    "echo '" + std::string(R"({"id":1,"result":{"data":[{"hooks":[)") + hookLine("zorvik@zorvik:a", "trusted") +
                        "]}]}}'\n" +
                    "echo '{\"id\":0,\"result\":{}}'\n"
                    "cat >/dev/null\n");
    // Waiting for the server to leave by itself would take the whole run
    // limit (60 s): far past this ceiling, which no slow machine reaches.
    const auto started = std::chrono::steady_clock::now();
    // Calls that run codex go through offMain, since on the main thread they throw InstallError
    // instead.
    const auto hooks = offMain([] { return CodexIntegration::listHooks(); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].key, "zorvik@zorvik:a");

    const std::string requests = readAll(h.root / "requests");
    // Each request is one line, so the first line feed separates them: initialize comes first, the
    // hook listing second.
    const auto nl = requests.find('\n');
    const auto init = nlohmann::json::parse(requests.substr(0, nl));
    const auto list = nlohmann::json::parse(requests.substr(nl + 1));
    EXPECT_EQ(init["id"], 0);
    EXPECT_EQ(init["method"], "initialize");
    EXPECT_EQ(init["params"]["clientInfo"]["version"], appVersion());
    // The whole message is compared, so an added or missing field fails as well, while the order
    // of the keys doesn't matter.
    EXPECT_EQ(list, nlohmann::json::parse(R"({"jsonrpc":"2.0","id":1,"method":"hooks/list","params":{}})"));
}

TEST(CodexIntegration, FailuresOfCodexBecomeSentences) {
    AgentToolHome h;
    // Adding the marketplace is the first codex command of an install that can fail here, so each
    // case below ends with this sentence.
    const std::string add = "`codex plugin marketplace add " + CodexIntegration::marketplace().string() + "` failed";
    struct Case {
        std::string name, body, sentence;
    };
    // The command's error output is passed on whole, with its line breaks but without the last
    // one. With no output the sentence just ends in a full stop, and a run over the limit names
    // the limit instead.
    const Case cases[] = {
        {"error output", "echo 'WARNING: noise' >&2; echo 'bad marketplace' >&2; exit 3\n",
         add + ": WARNING: noise\nbad marketplace"},
        {"silent failure", "exit 1\n", add + "."},
        {"a hang", "sleep 30\n", add + ": it didn't finish within 1 second."},
    };
    // The limit has to be lowered before the loop, because the last case sleeps far longer than
    // the test should take. It also gives the "1 second" in the expected sentences.
    AgentTool::setRunLimit(std::chrono::seconds(1));
    for (const auto& c : cases) {
        h.tool("codex", c.body);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf([] { return codex().install(); }), c.sentence) << c.name;
        // Finishing within 20 seconds shows that install gave up on the sleeping command instead
        // of waiting for its end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.name << ": the hang is 30 s";
    }
    // The marketplace was written and stamped before codex was asked.
    const fs::path plugin = CodexIntegration::marketplacePlugin();
    EXPECT_EQ(nlohmann::json::parse(readAll(plugin / ".codex-plugin/plugin.json"))["version"], appVersion());
    // The server's path is absolute and inside the marketplace's own copy, so it doesn't depend on
    // the folder a session starts in.
    EXPECT_EQ(nlohmann::json::parse(readAll(plugin / ".mcp.json"))["mcpServers"]["zorvik"]["args"],
              nlohmann::json::array({(plugin / "mcp/server.js").string()}));
    EXPECT_TRUE(fs::exists(plugin / "skills/zorvik-control/SKILL.md"));

    // A server that never answers fails the listing; the verdict does not
    // count that as untrusted hooks.
    h.tool("codex", "sleep 30\n");
    EXPECT_EQ(failureOf([] { return CodexIntegration::listHooks(); }),
              "`codex app-server` failed: it didn't finish within 1 second.");
    // Without an installed copy of this version, health would report that problem and say nothing
    // about how a failed listing is treated.
    fs::create_directories(cache(h, appVersion()));
    EXPECT_EQ(offMain([] { return codex().health(); }), IntegrationHealth::installed());
}

// install doesn't take a command's success as proof: it checks that the copy is there and that the
// hooks are listed. health is then asked in the same home and has to fit what install left behind.
TEST(CodexIntegration, SetupLooksAtWhatCodexDidAndSaysWhatDidNotHappen) {
    // A stand-in `codex` that does less and less of its work: each install
    // reports exactly what happened, and the health agrees with it.
    struct Case {
        const char* mode;
        std::string failure; // empty: the install succeeds
        // Not simply the opposite of the failure: with no hooks listed the install fails, yet
        // health finds no untrusted hook to report.
        IntegrationHealth health;
        // Opening a FIFO to read normally blocks until something opens it for writing, so
        // config.toml's type has to be checked before it is opened, or setup would hang.
        bool fifoConfig = false; // a FIFO named config.toml
    };
    const std::string cacheFolder = "~/.codex/plugins/cache/zorvik/zorvik";
    const Case cases[] = {
        {"nothing",
         "Codex didn't install the zorvik plugin: `codex plugin add zorvik@zorvik` reported no error, but " +
             cacheFolder + " holds no copy of " + appVersion() +
             ". Run `codex plugin add zorvik@zorvik` in a terminal to see what it says, then run setup again.",
         IntegrationHealth::broken(
             {"The zorvik plugin isn't installed in Codex, so its sessions can't report status."})},
        {"no-hooks",
         "Codex installed the zorvik plugin (" + appVersion() +
             "), but `codex app-server` listed none of its hooks, so none were trusted and Codex won't run them: "
             "sessions can't report their status. Run setup again once Codex lists them.",
         IntegrationHealth::installed()},
        {"works", "", IntegrationHealth::installed()},
        {"works", "Couldn't read ~/.codex/config.toml: it is not a regular file.",
         IntegrationHealth::broken({"2 of Zorvik's Codex hooks aren't trusted, so Codex won't run them. Re-run setup."}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AgentToolHome h;
        ScopedEnv mode("ZORVIK_FAKE_CODEX", c.mode);
        // The script in the test home hands over to the shared fixture with exec, passing on its
        // arguments unchanged.
        h.tool("codex", "exec '" + std::string(ZORVIK_FIXTURES_DIR) + "/agents/codex' \"$@\"\n");
        if (c.fifoConfig) {
            // mkfifo doesn't create missing parent folders.
            fs::create_directories(h.root / ".codex");
            ASSERT_EQ(::mkfifo((h.root / ".codex/config.toml").c_str(), 0600), 0);
        }
        if (c.failure.empty())
            EXPECT_EQ(offMain([] { return codex().install(); }), CodexIntegration::installMessage(appVersion(), 2));
        else
            EXPECT_EQ(failureOf([] { return codex().install(); }), c.failure);
        // With the FIFO in place no trust could be written, so health counts both hooks as
        // untrusted although the plugin itself was installed.
        EXPECT_EQ(offMain([] { return codex().health(); }), c.health);
    }
}

// No codex script is put into this home, so looking for the program is what fails.
TEST(CodexIntegration, WithoutCodexInstallSaysSoAndWritesNothing) {
    AgentToolHome h;
    EXPECT_EQ(failureOf([] { return codex().install(); }),
              "Codex isn't installed, or isn't on the PATH a login shell sees.");
    // The search for codex comes before the marketplace is written. When codex is found but fails,
    // the marketplace does stay behind.
    EXPECT_FALSE(fs::exists(CodexIntegration::marketplace()));
    EXPECT_EQ(failureOf([] { return CodexIntegration::listHooks(); }), "Codex isn't on the PATH a login shell sees.");
}

// The main thread must not wait for another program. Direct calls refuse with an exception, while
// the background repair is allowed because it hands the work to another thread.
TEST(CodexIntegration, NeverRunsCodexOnTheMainThread) {
    AgentToolHome h;
    const auto marker = h.root / "ran";
    const auto release = h.root / "release";
    // Codex here answers only once the test lets it: a call that ran it on
    // the main thread would never come back.
    h.tool("codex", "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\ntouch '" + marker.string() + "'\n");
    // An old copy gives the repair something to do: with nothing installed, it would have no
    // reason to run codex.
    fs::create_directories(cache(h, "0.0.1"));
    // Called without offMain on purpose, to have it refused.
    EXPECT_THROW(codex().install(), InstallError);
    EXPECT_THROW(CodexIntegration::listHooks(), InstallError);
    // The repair started on the main thread goes to a worker and returns at once.
    codex().refreshIfInstalled();
    EXPECT_FALSE(fs::exists(marker));
    // A temporary stream creates the empty file and closes it at once. This has to come before the
    // wait below, which would otherwise be waiting for a script that is itself waiting for this
    // file.
    std::ofstream{release};
    CodexIntegration::waitForBackgroundRefresh();
    EXPECT_TRUE(fs::exists(marker)); // it ran codex, off the main thread
}

TEST(CodexIntegration, HealthNamesEachProblemInOrder) {
    AgentToolHome h;
    // With neither a marketplace nor a copy the answer needs no codex, so it may be asked on the
    // main thread.
    EXPECT_EQ(codex().health(), IntegrationHealth::notInstalled());

    // The marketplace folder is enough to show that setup was begun, which turns "not installed"
    // into a broken install.
    fs::create_directories(CodexIntegration::marketplace());
    EXPECT_EQ(offMain([] { return codex().health(); }),
              IntegrationHealth::broken({"The zorvik plugin isn't installed in Codex, so its sessions can't report "
                                         "status."}));

    // From here on one home holds four problems at once: an old copy, a switch that is off,
    // untrusted hooks and an old heartbeat. All of them have to be reported, not just the first.
    fs::create_directories(cache(h, "0.0.1"));
    writeFile(h.root / ".codex/config.toml", "[plugins.\"zorvik@zorvik\"]\nenabled = false\n");
    // Of the four hooks, a and c count as untrusted, b is trusted and d belongs to another plugin,
    // so the expected count is 2.
    h.tool("codex", "read a; read b\necho '" + std::string(R"({"id":1,"result":{"data":[{"hooks":[)") +
                        hookLine("zorvik@zorvik:a", "untrusted") + "," + hookLine("zorvik@zorvik:b", "trusted") + "," +
                        hookLine("zorvik@zorvik:c", "modified") + "," + hookLine("x@y:d", "untrusted", "x@y") +
                        "]}]}}'\n");
    writeFile(StatusFolder::heartbeatPath("codex"), R"({"version":"0.0.1","ts":1700000000000})");
    const auto health = offMain([] { return codex().health(); });
    ASSERT_TRUE(health.isBroken());
    const auto& p = health.problems();
    // Stops the test here if the count is wrong, because the lines below read the problems by
    // index.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], "Codex is running Zorvik 0.0.1's plugin, not " + appVersion() + ".");
    // Just the start of the sentence is checked, so the advice after it can change freely.
    EXPECT_NE(p[1].find("The zorvik plugin is switched off in Codex"), std::string::npos);
    EXPECT_EQ(p[2], "2 of Zorvik's Codex hooks aren't trusted, so Codex won't run them. Re-run setup.");
    // This version comes from the heartbeat file, while the one in the first problem comes from
    // the folder of the installed copy.
    EXPECT_EQ(p[3], "Codex sessions already open are running Zorvik 0.0.1's hooks — start a new one.");
}

TEST(CodexIntegration, HeartbeatAndSilence) {
    AgentToolHome h;
    const auto beat = StatusFolder::heartbeatPath("codex");
    // A heartbeat without a time can't say when a hook last ran, so it counts as no run at all.
    writeFile(beat, R"({"version":"1.4.0"})");
    EXPECT_EQ(codex().lastHookRun(), std::nullopt);
    fs::create_directories(cache(h, appVersion()));
    // With no usable heartbeat the hooks are silent even when asked about the start of the clock.
    EXPECT_TRUE(codex().hooksSilent(std::chrono::system_clock::time_point{}));
    // The time is in milliseconds: 1700000000000 here is 1700000000 in the seconds that
    // from_time_t takes below.
    writeFile(beat, R"({"version":"1.4.0","ts":1700000000000})");
    ASSERT_TRUE(codex().lastHookRun());
    EXPECT_EQ(codex().lastHookRun()->version, "1.4.0");
    // A run at exactly the moment asked about still counts. One second later the same heartbeat is
    // too old.
    EXPECT_FALSE(codex().hooksSilent(std::chrono::system_clock::from_time_t(1700000000)));
    EXPECT_TRUE(codex().hooksSilent(std::chrono::system_clock::from_time_t(1700000001)));
}

TEST(CodexIntegration, HooksLeftUntrustedAreNamedAfterTheMessage) {
    // The pair is the number of hooks listed and the number trusted. {3, 2} leaves 3 - 2 = 1,
    // which takes "hook is", and {3, 1} leaves 2, which takes "are". The first part of the message
    // counts just the trusted ones.
    EXPECT_EQ(CodexIntegration::verifiedInstallMessage(appVersion(), {3, 2}),
              CodexIntegration::installMessage(appVersion(), 2) +
                  " 1 of its 3 hooks is still not trusted, so Codex won't run them.");
    EXPECT_EQ(CodexIntegration::verifiedInstallMessage(appVersion(), {3, 1}),
              CodexIntegration::installMessage(appVersion(), 1) +
                  " 2 of its 3 hooks are still not trusted, so Codex won't run them.");
    // Hooks that are listed but not trusted at all make this a failure, since no status would ever
    // arrive.
    EXPECT_EQ(failureOf([] { return CodexIntegration::verifiedInstallMessage(appVersion(), {2, 0}); }),
              "Codex installed the zorvik plugin (" + appVersion() +
                  "), but reports none of its 2 hooks trusted, so it won't run them: sessions can't report their "
                  "status. Run setup again.");
}

TEST(CodexIntegration, InstallMessage) {
    EXPECT_EQ(CodexIntegration::installMessage("1.4.0", 2),
              "Installed the zorvik plugin for Codex (1.4.0). Trusted its 2 hooks in config.toml — Codex runs no "
              "hook it has not been told to trust. Start a new Codex session to pick it up: one already open will "
              "ask you to review 2 hooks, and those are these.");
    // Without a version the brackets go too, and with no trusted hooks the sentence about trust is
    // left out.
    EXPECT_EQ(CodexIntegration::installMessage(std::nullopt, 0),
              "Installed the zorvik plugin for Codex. Start a new Codex session to pick it up: one already open will "
              "ask you to review 0 hooks, and those are these.");
    // One hook takes the singular.
    EXPECT_NE(CodexIntegration::installMessage("1", 1).find("Trusted its 1 hook in"), std::string::npos);
}

TEST(CodexIntegration, RolloutNamesGiveTheConversation) {
    AgentToolHome h;
    const std::string id = "0f8e4b1c-1111-4a2b-9c3d-123456789abc";
    // The file name is "rollout-", a time and the id. Both the time and the id contain dashes, so
    // the name can't simply be cut at the last one: that would leave just 123456789abc.
    const fs::path t = h.root / ".codex/sessions/2025/06/01" / ("rollout-2025-06-01T10-20-30-" + id + ".jsonl");
    // The file has to exist, because relocatedTranscript gets nothing but the id and must find the
    // file under the sessions folder.
    writeFile(t, "{}\n");
    EXPECT_EQ(codex().conversationID(t.string()), id);
    EXPECT_EQ(codex().resumeCommand(id), "codex resume " + id);
    EXPECT_EQ(codex().relocatedTranscript(id), t.string());
    // "abc" doesn't have the shape of an id, so the name gives nullopt rather than a wrong
    // conversation.
    EXPECT_EQ(codex().conversationID((h.root / ".codex/sessions/rollout-abc.jsonl").string()), std::nullopt);
}

// Trust is written if the installed copy matches the marketplace's and, for each hook, if its key,
// its hashes and its source file pass. The listing below has one entry for each way to fail.
TEST(CodexIntegration, WritesTrustOnlyForSafeKeysFromOurOwnCopy) {
    AgentToolHome h;
    offMain([] { CodexIntegration::writeMarketplace(); });
    const fs::path ours = cache(h, appVersion());
    fs::create_directories(ours);
    // Stands in for Codex's own install: the target folder exists already, so the plugin's
    // contents land directly in it and the two trees are the same.
    fs::copy(CodexIntegration::marketplacePlugin(), ours, fs::copy_options::recursive);
    // The hash is cut at the slash: "sha256:aa/sha256:bb" becomes sha256:aa for trusted_hash and
    // sha256:bb for trusted_content_hash.
    auto hook = [&](const std::string& key, const std::string& hash, const fs::path& source) {
        return nlohmann::json{{"key", key},
                              {"currentHash", hash},
                              {"pluginId", "zorvik@zorvik"},
                              {"trustStatus", "untrusted"},
                              {"sourcePath", source.string()}};
    };
    const fs::path hooksFile = ours / "hooks/hooks.json";
    // Seven entries with six different keys, which is where the 6 in the expected result comes
    // from. Apart from "good", each has one thing wrong: a quote and line break in the key, the
    // same in the hash, a backslash in the hash, a key without the plugin's prefix, or a source
    // outside the installed copy.
    const nlohmann::json listing{
        {"id", 1},
        {"result",
         {{"data",
           {{{"hooks",
              {hook("zorvik@zorvik:good", "sha256:aa/sha256:bb", hooksFile),
               hook("zorvik@zorvik:good", "sha256:aa/sha256:bb", hooksFile), // listed twice
               hook("zorvik@zorvik:quote\"]\n[x]", "sha256:aa/sha256:bb", hooksFile),
               hook("zorvik@zorvik:newline", "sha256:aa\"\nevil = 1/sha256:bb", hooksFile),
               hook("zorvik@zorvik:slash", "sha256:aa/sha256:b\\b", hooksFile),
               hook("elsewhere:key", "sha256:aa/sha256:bb", hooksFile),
               hook("zorvik@zorvik:foreign", "sha256:aa/sha256:bb", h.root / "other/hooks.json")}}}}}}}};
    // dump escapes the line breaks inside the strings, so the reply stays on one line, as the
    // parser needs.
    writeFile(h.root / "listing.json", listing.dump() + "\n");
    h.tool("codex", "read a; read b\ncat '" + (h.root / "listing.json").string() + "'\n");
    // Left without a final line feed, so the new table must not run into this line.
    writeFile(h.root / ".codex/config.toml", "model = \"o3\"");

    // The stand-in never trusts: one hook was safe to write, none is trusted.
    EXPECT_EQ(offMain([] { return CodexIntegration::trustHooks(); }), (CodexIntegration::Trust{6, 0}));
    // "good" was listed twice but gets one table, and nothing from the refused entries reaches the
    // file.
    EXPECT_EQ(readAll(h.root / ".codex/config.toml"),
              "model = \"o3\"\n\n[hooks.state.\"zorvik@zorvik:good\"]\ntrusted_hash = \"sha256:aa\"\n"
              "trusted_content_hash = \"sha256:bb\"\n");

    // An extra file in Codex's copy is not ours: nothing is trusted.
    writeFile(ours / "hooks/extra.js", "// not ours\n");
    // The copy is compared as a whole, so a file that no hook names is enough to refuse all of
    // them.
    EXPECT_EQ(failureOf([] { return CodexIntegration::trustHooks(); }),
              "Codex's copy of the zorvik plugin isn't the one Zorvik installed, so its hooks were not trusted.");
}
