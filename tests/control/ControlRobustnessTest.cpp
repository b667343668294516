/*
 * Feeds 3000 generated request lines straight to `ControlCommands::respond`, without a socket, and
 * checks the shape of each reply rather than its content. One store serves the whole run, so a
 * request meets whatever state the earlier ones left. Each round builds a request, sometimes cuts
 * it short, sends it, turns the main queue until a reply arrives, then parses that reply.
 */
#include "ControlTestSupport.h"

#include "control/ControlCommands.h"
#include "control/ControlSettings.h"

#include <random>

namespace zorvik::test {
namespace {

using json = nlohmann::json;

// Random request lines built from real command names, keys and odd values:
// every line gets exactly one reply, a JSON object with "ok" and either a
// result object or a non-empty error sentence, and nothing throws.
TEST(ControlRobustness, RandomRequestsAlwaysGetOneWellFormedReply) {
    TempHome home;
    auto store = std::make_shared<FakeControlStore>(home.path());
    store->config().setControlAllowInput(true);
    store->spawn(std::nullopt, std::nullopt);
    store->createGroup("G", std::nullopt);

    std::vector<std::string> commands;
    // Names come from the command table itself, so a newly added command is covered without a
    // change here.
    for (std::string_view c : ControlCommands::commandNames())
        commands.emplace_back(c);
    commands.push_back("bogus");
    const std::vector<std::string> keys = {"id", "text", "name", "color", "group", "muted", "lines", "force",
                                           "submit", "action", "cwd", "command", "key", "value", "profile",
                                           "prompt", "target", "fault", "trial"};
    std::vector<std::string> settingKeys;
    for (std::string_view k : ControlCommands::Settings::writableInOrder())
        settingKeys.emplace_back(k);
    const std::vector<json> values = {nullptr, true, false, 0, -1, 1.5, 1e308, -1e308, 18446744073709551615ull,
                                      "", " ", "none", "None", "this", "current", "red", "#zzzzzz", "~",
                                      "~nobody-here/x", "create", "update", "delete", "rename", "color",
                                      json::array(), json::array({json::array({"title"})}), json::object(),
                                      json{{"lines", json::array({json::array({"title", "model"})})}},
                                      std::string("\xff\xfe"), std::string(5000, 'x')};

    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(12345);
    // The upper bound is inclusive, hence `size() - 1`; an empty list would wrap it round, so `v`
    // must hold something.
    auto pick = [&rng](const auto& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)]; };
    for (int i = 0; i < 3000; ++i) {
        json args = json::object();
        const int n = std::uniform_int_distribution<int>(0, 4)(rng);
        // A key drawn twice is overwritten, so four draws may leave fewer than four arguments.
        for (int k = 0; k < n; ++k)
            args[pick(keys)] = pick(values);
        if (rng() % 2)
            args["key"] = pick(settingKeys);
        json request = {{"command", pick(commands)}, {"args", args}};
        // The session list is read afresh each round and may be empty by then, in which case "x"
        // stands in for a real id.
        if (rng() % 3 == 0)
            request["session"] = rng() % 2 ? json(store->owned.empty() ? "x" : store->owned[0]->id()) : pick(values);
        // The default handler throws on the "\xff\xfe" value; `replace` writes U+FFFD instead, so
        // the line is still built.
        std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace);
        if (rng() % 10 == 0)
            line.resize(line.size() / 2); // cut off mid-way

        // The callback holds references to these two, so it has to run before the round ends.
        int replies = 0;
        std::string reply;
        ASSERT_NO_THROW(ControlCommands::respond(line, store.get(), [&](std::string bytes) {
            ++replies;
            reply = std::move(bytes);
        })) << line;
        drainMainQueue();
        // send_input that submits answers once its Return has gone out.
        spinUntil([&] { return replies > 0; }, 10000);
        // Zero means the request was never answered, two that it was answered twice.
        ASSERT_EQ(replies, 1) << line;
        const json parsed = json::parse(reply, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << reply;
        // Must stop the test here: `parsed` is const, and looking up a missing key in a const
        // object is undefined.
        ASSERT_TRUE(parsed.contains("ok")) << reply;
        if (parsed["ok"] == true)
            EXPECT_TRUE(parsed["result"].is_object()) << reply;
        else
            EXPECT_FALSE(parsed["error"].get<std::string>().empty()) << reply;
    }
}

} // namespace
} // namespace zorvik::test
