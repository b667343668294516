// The running application's agent upkeep seen from outside, in a temporary
// HOME: the resume command each kind of agent record gives a session, and
// the background reconcile that the two-second tick runs while the
// application is up (stale records and an emptied legacy folder swept, a
// damaged plugin repaired).
#include "RunningApp.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;

using zorvik::test::ok;

using zorvik::test::writeFile;

// A status record as an agent's hook writes it: to a temporary name, then
// renamed into place.
void writeRecord(const fs::path& state, const std::string& key, const json& record) {
    fs::create_directories(state);
    writeFile(state / ("." + key + ".tmp"), record.dump());
    fs::rename(state / ("." + key + ".tmp"), state / (key + ".json"));
}

void makeOlderThanADay(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - 86401s);
}

std::optional<json> sessionRow(const json& reply, const std::string& id) {
    if (!ok(reply))
        return std::nullopt;
    for (const auto& s : reply["result"]["sessions"])
        if (s.value("id", "") == id)
            return s;
    return std::nullopt;
}

} // namespace

TEST(AgentUpkeepEndToEnd, SessionsOfEachAgentOfferTheirResumeCommand) {
    zorvik::test::TempHome home;
    const fs::path h = home.path();
    RunningApp::writeSettings(h, {{"controlAllowInput", true}});
    RunningApp app(h);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";

    struct Case {
        const char* name;
        std::string key;        // the record's file name
        json record;            // without its session
        fs::path transcript;    // where the transcript really is
        std::string resume;
    };
    const std::string claudeID = "5b0c8a2e-1d4f-4e7a-9c3b-2f6d8e1a7c40";
    const std::string codexID = "0197a3c4-5e6f-7a8b-9c0d-1e2f3a4b5c6d";
    const std::string antigravityID = "c41e9a70-3b2d-4f5e-8a6c-7d9e0f1a2b3c";
    const fs::path rollout = h / ".codex/sessions/2026/12/13" / ("rollout-2026-12-13T02-03-04-" + codexID + ".jsonl");
    const fs::path brain = h / ".gemini/antigravity-cli/brain" / antigravityID / ".system_generated/logs";
    const std::vector<Case> cases = {
        // The record names a folder the transcript has since left; the
        // transcript is found under another project folder by its name.
        {"Claude Code, transcript moved", claudeID,
         {{"state", "idle"}, {"agent", "claude"},
          {"transcriptPath", (h / ".claude/projects/-gone" / (claudeID + ".jsonl")).string()}},
         h / ".claude/projects/-work-moved" / (claudeID + ".jsonl"), "claude --resume " + claudeID},
        {"Codex rollout", "codex-" + codexID,
         {{"state", "idle"}, {"agent", "codex"}, {"transcriptPath", rollout.string()}}, rollout,
         "codex resume " + codexID},
        // The record names its agent, which reads the conversation from the path.
        {"Antigravity conversation", "agy-" + antigravityID,
         {{"state", "idle"}, {"agent", "antigravity"}, {"transcriptPath", (brain / "transcript_full.jsonl").string()}},
         brain / "transcript_full.jsonl", "agy --conversation " + antigravityID},
    };
    const fs::path state = h / ".zorvik/session-status/state";
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", h.string()}}}});
        ASSERT_TRUE(opened && ok(*opened)) << c.name << ": " << (opened ? opened->dump() : "no reply");
        ids.push_back((*opened)["result"]["id"]);
        ASSERT_TRUE(app.runStandInAgent(ids.back())) << c.name;
        writeFile(c.transcript, "{}\n");
        json record = c.record;
        record["zorvikSession"] = ids.back();
        writeRecord(state, c.key, record);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto listed = app.until({{"command", "list_sessions"}},
                                [&](const json& r) {
                                    auto row = sessionRow(r, ids[i]);
                                    return row && row->contains("resumeCommand");
                                },
                                15s);
        ASSERT_TRUE(listed) << c.name << ": no reply";
        auto row = sessionRow(*listed, ids[i]);
        ASSERT_TRUE(row) << c.name << ": " << listed->dump();
        EXPECT_EQ(row->value("resumeCommand", "(none)"), c.resume) << c.name << ": " << row->dump();
    }
}

TEST(AgentUpkeepEndToEnd, TheTickSweepsAndRepairsWhileTheApplicationRuns) {
    zorvik::test::TempHome home;
    const fs::path h = home.path();
    const fs::path state = h / ".zorvik/session-status/state";
    const fs::path legacy = h / ".claude/session-status/state";
    const fs::path plugin = h / ".claude/skills/zorvik";
    // What the launch finds: a stale record (its sweep shows the launch's
    // own reconcile has run), a legacy folder still in use, and an earlier
    // version's plugin, which makes the Claude integration one to keep up.
    writeRecord(state, "stale-at-launch", {{"state", "idle"}});
    makeOlderThanADay(state / "stale-at-launch.json");
    writeFile(legacy / "in-use.json", "{}");
    writeFile(plugin / ".claude-plugin/plugin.json", json{{"name", "zorvik"}, {"version", "0.0.1"}}.dump());
    RunningApp::writeSettings(h, json::object());
    RunningApp app(h);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";
    const auto launched = RunningApp::Clock::now();
    while (fs::exists(state / "stale-at-launch.json") && RunningApp::Clock::now() - launched < 30s)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(fs::exists(state / "stale-at-launch.json")) << "the launch's reconcile never ran";
    ASSERT_TRUE(fs::exists(plugin / "hooks/hook.js")) << "the launch did not bring the plugin up to date";
    ASSERT_TRUE(fs::exists(legacy)) << "a legacy folder with a record in it stays";

    // Now, while the application runs: a record goes stale, the legacy folder
    // empties, and a plugin file disappears.
    writeRecord(state, "stale-later", {{"state", "idle"}});
    makeOlderThanADay(state / "stale-later.json");
    writeRecord(state, "fresh", {{"state", "idle"}});
    fs::remove(legacy / "in-use.json");
    fs::remove(plugin / "hooks/hook.js");
    const auto changed = RunningApp::Clock::now();
    auto done = [&] {
        return !fs::exists(state / "stale-later.json") && !fs::exists(legacy) && fs::exists(plugin / "hooks/hook.js");
    };
    while (!done() && RunningApp::Clock::now() - changed < 35s)
        std::this_thread::sleep_for(100ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(RunningApp::Clock::now() - changed);
    EXPECT_FALSE(fs::exists(state / "stale-later.json")) << "a record more than a day old stays";
    EXPECT_FALSE(fs::exists(legacy)) << "the emptied legacy folder stays";
    EXPECT_TRUE(fs::exists(legacy.parent_path())) << "only the legacy state folder goes";
    EXPECT_TRUE(fs::exists(plugin / "hooks/hook.js")) << "the deleted plugin file was not restored";
    EXPECT_TRUE(fs::exists(state / "fresh.json")) << "a fresh record is swept";
    std::printf("[ figure ] upkeep done %lld ms after the changes\n", static_cast<long long>(took.count()));
}
