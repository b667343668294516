// The running application with agents that end without taking their status
// away (killed ones): a row ends once its own agent has gone, whether the
// record names the agent's process or the agent was seen running in the
// session; an agent started again shows again; an agent that replaced the
// session's shell keeps its row.
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;

using zorvik::test::ok;

// The row of session `id` in a list_sessions reply; null when absent.
json rowOf(const json& reply, const std::string& id) {
    if (!ok(reply))
        return nullptr;
    for (const auto& s : reply["result"]["sessions"])
        if (s.value("id", "") == id)
            return s;
    return nullptr;
}

} // namespace

TEST(AgentExitEndToEnd, ARowEndsWhenItsOwnAgentHasGone) {
    zorvik::test::TempHome home;
    const fs::path h = home.path();
    RunningApp::writeSettings(h, {{"controlAllowInput", true}});
    RunningApp app(h);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";

    const fs::path gate = h / "agent-may-end";
    const std::string fixture = std::string(ZORVIK_FIXTURES_DIR) + "/agents/status-then-exit.sh";
    const std::string agent = fixture + " " + gate.string();
    // The same agent under an agent's program name, as the process table shows it.
    const std::string named = "bash -c 'exec -a codex sh " + agent + "'";

    const json list = {{"command", "list_sessions"}, {"args", json::object()}};
    auto statusIs = [](const std::string& id, const std::string& title) {
        return [id, title](const json& r) {
            const json row = rowOf(r, id);
            return row.is_object() && row.value("status", "") == title;
        };
    };
    auto rowText = [](const std::optional<json>& r) { return r ? r->dump() : std::string("no reply"); };
    auto openSession = [&](const std::string& command) {
        auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", h.string()}, {"command", command}}}});
        EXPECT_TRUE(opened && ok(*opened)) << rowText(opened);
        return opened && ok(*opened) ? (*opened)["result"]["id"].get<std::string>() : std::string();
    };

    struct Run {
        const char* what;
        std::string sessionCommand; // empty: typed into the previous run's session
        std::string typed;
        bool ends;
    } runs[] = {
        {"the session's own command, which records its process", agent + " pid", "", true},
        {"typed again under an agent's name, its process unrecorded", "", named, true},
        {"in place of the session's shell", "exec " + named, "", false},
    };
    std::string id;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        fs::remove(gate);
        if (!run.sessionCommand.empty()) {
            id = openSession(run.sessionCommand);
            ASSERT_FALSE(id.empty());
        } else {
            auto typed = app.request(
                {{"command", "send_input"}, {"args", {{"id", id}, {"text", run.typed}, {"submit", true}}}});
            ASSERT_TRUE(typed && ok(*typed)) << rowText(typed);
        }
        const fs::path record = h / ".zorvik/session-status/state" / ("fixture-" + id + ".json");
        auto reported = app.until(list, statusIs(id, "Your turn"), 30s);
        ASSERT_TRUE(reported && statusIs(id, "Your turn")(*reported)) << rowText(reported);
        // Several ticks with the agent still running leave its status alone.
        std::this_thread::sleep_for(5s);
        auto still = app.request(list);
        ASSERT_TRUE(still && statusIs(id, "Your turn")(*still)) << rowText(still);
        if (!run.ends)
            continue;

        std::ofstream(gate).put('\n');
        auto ended = app.until(list, statusIs(id, "Shell"), 30s);
        EXPECT_TRUE(ended && statusIs(id, "Shell")(*ended)) << rowText(ended);
        EXPECT_TRUE(fs::exists(record)) << "the agent's record stays where it left it";
    }
    std::ofstream(gate).put('\n');
}
