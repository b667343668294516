// A session nobody sees printing without end, in the real application:
// what is typed into the shown session still echoes, control requests are
// still answered, and the hidden session's output keeps arriving, every
// line and in order.
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;
using zorvik::test::ok;

// The whole lines of a session's tail that are numbers (the last line may
// still be being printed, so it is left out).
std::vector<long long> numbersIn(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (!lines.empty())
        lines.pop_back();
    std::vector<long long> numbers;
    for (const std::string& line : lines)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(std::stoll(line));
    return numbers;
}

TEST(FloodEndToEnd, AHiddenFloodLeavesTheShownSessionAndRequestsAnswered) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string shown = app.firstSession();
    ASSERT_FALSE(shown.empty()) << "the application did not answer on its control socket";
    ASSERT_TRUE(app.until({{"command", "read_session"}, {"args", {{"id", shown}}}},
                          [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); },
                          60s));

    // A second session counts without end, then the first is shown again.
    auto opened = app.request({{"command", "new_session"},
                               {"args", {{"cwd", home.path().string()}, {"command", "stty -echo; seq 1 1000000000000"}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    const std::string hidden = (*opened)["result"].value("id", "");
    auto focused = app.request({{"command", "focus_session"}, {"args", {{"id", shown}}}});
    ASSERT_TRUE(focused && ok(*focused)) << (focused ? focused->dump() : "no reply");
    auto lastNumber = [&] {
        auto r = app.request({{"command", "read_session"}, {"args", {{"id", hidden}, {"lines", 3}}}});
        const std::vector<long long> n = r && ok(*r) ? numbersIn((*r)["result"]["text"]) : std::vector<long long>{};
        return n.empty() ? 0LL : n.back();
    };
    // Well into its flood, out of sight.
    ASSERT_TRUE(app.until({{"command", "list_sessions"}}, [&](const json&) { return lastNumber() > 50000; }, 120s));
    const long long before = lastNumber();

    // Typing into the shown session echoes while the flood goes on.
    auto sent = app.request({{"command", "send_input"},
                             {"args", {{"id", shown}, {"text", "echo zorvik-flood-$((6*7))"}, {"submit", true}}}});
    ASSERT_TRUE(sent && ok(*sent)) << (sent ? sent->dump() : "no reply");
    auto echoed = app.until({{"command", "read_session"}, {"args", {{"id", shown}}}},
                            [](const json& r) {
                                return ok(r) && r["result"]["text"].get<std::string>().find("zorvik-flood-42") !=
                                                    std::string::npos;
                            },
                            60s);
    ASSERT_TRUE(echoed && ok(*echoed)) << (echoed ? echoed->dump() : "no reply");
    auto listed = app.request({{"command", "list_sessions"}});
    ASSERT_TRUE(listed && ok(*listed)) << (listed ? listed->dump() : "no reply");
    EXPECT_EQ((*listed)["result"]["sessions"].size(), 2u);

    // The hidden session went on printing, and its tail holds every number
    // in order.
    ASSERT_TRUE(app.until({{"command", "list_sessions"}}, [&](const json&) { return lastNumber() > before; }, 60s))
        << "the hidden session stopped at " << before;
    auto tail = app.request({{"command", "read_session"}, {"args", {{"id", hidden}, {"lines", 400}}}});
    ASSERT_TRUE(tail && ok(*tail));
    const std::vector<long long> numbers = numbersIn((*tail)["result"]["text"]);
    ASSERT_GT(numbers.size(), 300u);
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "line " << i << " of the tail";

    auto closed = app.request({{"command", "close_session"}, {"args", {{"id", hidden}, {"force", true}}}});
    EXPECT_TRUE(closed && ok(*closed)) << (closed ? closed->dump() : "no reply");
}

} // namespace
