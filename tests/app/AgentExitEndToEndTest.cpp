// The running application with an agent that ends without taking its status
// away (one that only detaches from its terminal): once the session's shell
// is back at its prompt, the row stops showing the agent; an agent started
// again in the same session shows again.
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

TEST(AgentExitEndToEnd, AStatusEndsWhenTheShellIsBackAtItsPrompt) {
    zorvik::test::TempHome home;
    const fs::path h = home.path();
    RunningApp::writeSettings(h, {{"controlAllowInput", true}});
    RunningApp app(h);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";

    const fs::path gate = h / "agent-may-end";
    const std::string agent = std::string(ZORVIK_FIXTURES_DIR) + "/agents/status-then-exit.sh " + gate.string();
    auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", h.string()}, {"command", agent}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    const std::string id = (*opened)["result"]["id"];
    const fs::path record = h / ".zorvik/session-status/state" / ("fixture-" + id + ".json");

    const json list = {{"command", "list_sessions"}, {"args", json::object()}};
    auto statusIs = [&](const std::string& title) {
        return [id, title](const json& r) {
            const json row = rowOf(r, id);
            return row.is_object() && row.value("status", "") == title;
        };
    };
    auto rowText = [](const std::optional<json>& r) { return r ? r->dump() : std::string("no reply"); };

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the session's own command" : "started again by typing");
        if (run == 1) {
            fs::remove(gate);
            auto typed = app.request(
                {{"command", "send_input"}, {"args", {{"id", id}, {"text", agent}, {"submit", true}}}});
            ASSERT_TRUE(typed && ok(*typed)) << rowText(typed);
        }
        auto reported = app.until(list, statusIs("Your turn"), 30s);
        ASSERT_TRUE(reported && statusIs("Your turn")(*reported)) << rowText(reported);
        // Several ticks with the agent still running leave its status alone.
        std::this_thread::sleep_for(5s);
        auto still = app.request(list);
        ASSERT_TRUE(still && statusIs("Your turn")(*still)) << rowText(still);

        std::ofstream(gate).put('\n');
        auto ended = app.until(list, statusIs("Shell"), 30s);
        EXPECT_TRUE(ended && statusIs("Shell")(*ended)) << rowText(ended);
        EXPECT_TRUE(fs::exists(record)) << "the agent's record stays where it left it";
    }
}
