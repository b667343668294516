#include "ControlTestSupport.h"

#include "control/ControlAppState.h"
#include "control/ControlCommands.h"
#include "text/Text.h"
#include "platform/AppVersion.h"

#include "MalformedUtf8Cases.h"

#include <QTimer>

namespace zorvik::test {
namespace {

using json = nlohmann::json;
using ControlCommands::Failure;
using ControlCommands::Request;

std::string failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Failure& f) {
        return f.message;
    }
    return "";
}

TEST(ControlCommandTable, HasEveryCommandInOrder) {
    EXPECT_EQ(ControlCommands::commandNames(),
              (std::vector<std::string_view>{"list_sessions", "new_session", "focus_session", "close_session",
                                             "update_session", "read_session", "send_input", "list_groups",
                                             "manage_group", "list_profiles", "manage_profile", "launch_profile",
                                             "get_settings", "set_setting", "zorvik_status", "check_for_updates",
                                             "test_handoff"}));
}

TEST(ControlRequestReaders, ReadArgumentsByType) {
    const Request r("cmd", std::nullopt,
                    json{{"s", "  hi \n"}, {"blank", " \u3000 "}, {"n", 12.9}, {"neg", -3.5}, {"i", 7},
                         {"digits", "12"}, {"huge", 1e300}, {"big", 18446744073709551615ull}, {"b", false},
                         {"nul", nullptr}});
    EXPECT_EQ(r.string("s"), "hi");
    EXPECT_EQ(r.rawString("s"), "  hi \n");
    EXPECT_EQ(r.string("blank"), std::nullopt);
    EXPECT_EQ(r.rawString("blank"), " \u3000 ");
    EXPECT_EQ(r.string("n"), std::nullopt);
    EXPECT_EQ(r.intValue("n"), 12);
    EXPECT_EQ(r.intValue("neg"), -3);
    EXPECT_EQ(r.intValue("i"), 7);
    EXPECT_EQ(r.intValue("digits"), std::nullopt);
    EXPECT_EQ(r.intValue("huge"), std::nullopt);
    EXPECT_EQ(r.intValue("big"), std::nullopt);
    EXPECT_EQ(r.boolValue("b"), false);
    EXPECT_EQ(r.boolValue("nul"), std::nullopt);
    EXPECT_TRUE(r.has("nul"));
    EXPECT_FALSE(r.has("missing"));
    EXPECT_EQ(failureOf([&] { r.require("blank"); }), "cmd needs a \"blank\".");
}

TEST(ControlRequestReaders, SessionAndArgsFromTheLine) {
    const Request spaces = Request::fromObject("x", json{{"session", "   "}, {"args", json::array({1})}});
    EXPECT_EQ(spaces.session(), std::nullopt);
    EXPECT_TRUE(spaces.args().is_object());
    EXPECT_TRUE(spaces.args().empty());
    const Request other = Request::fromObject("x", json{{"session", 42}, {"args", "text"}});
    EXPECT_EQ(other.session(), std::nullopt);
    EXPECT_TRUE(other.args().empty());
    EXPECT_EQ(Request::fromObject("x", json{{"session", " ABC\n"}}).session(), "ABC");
}

TEST(ControlColours, ReadHexAndPaletteNames) {
    using ControlCommands::color;
    EXPECT_EQ(color(std::nullopt), std::nullopt);
    EXPECT_EQ(color(" #ABCDEF "), "#abcdef");
    EXPECT_EQ(color("BLUE"), "#3498db");
    EXPECT_EQ(color("grey"), "#95a5a6");
    EXPECT_EQ(color("None"), std::nullopt);
    EXPECT_EQ(color(""), std::nullopt);
    const std::string names = "Use #rrggbb or one of: red, orange, yellow, green, blue, purple, grey.";
    EXPECT_EQ(failureOf([] { color("#abcdeg"); }), "\u201C#abcdeg\u201D isn't a colour. " + names);
    EXPECT_EQ(failureOf([] { color(" #ABC"); }), "\u201C#abc\u201D isn't a colour. " + names);
    EXPECT_EQ(failureOf([] { color("Gray"); }), "\u201Cgray\u201D isn't a colour. " + names);
}

TEST(ControlTail, DropsTrailingBlankLinesBeforeCounting) {
    using ControlCommands::tail;
    EXPECT_EQ(tail("a\nb\nc\n  \n\t\n", 2), "b\nc");
    EXPECT_EQ(tail("a\nb", 10), "a\nb");
    EXPECT_EQ(tail("a\n\nb", 2), "\nb");
    EXPECT_EQ(tail(" \n\n", 5), "");
    EXPECT_EQ(tail("", 5), "");
    EXPECT_EQ(tail("x\ny", 1), "y");
}

TEST(ControlText, TrimsUnicodeSpaceAndCountsCharacters) {
    EXPECT_EQ(text::trimWhitespace("\u00A0\u2003 a b \u2028\r\n"), "a b");
    EXPECT_EQ(text::trimWhitespace("\xff "), "\xff");
    EXPECT_EQ(text::clusterCount("e\u0301t\u00E9 \U0001F44D\U0001F3FD"), 5u);
    EXPECT_TRUE(text::equalsIgnoringCase("\u00C9t\u00E9", "\u00E9T\u00C9"));
}

TEST(ControlEncoding, RepliesAreCompactSortedAndSurviveBadText) {
    using ControlCommands::encode;
    EXPECT_EQ(encode(Failure("No.")), R"({"error":"No.","ok":false})");
    EXPECT_EQ(encode(json{{"z", 1}, {"a", {{"y", "/"}, {"b", 2.5}}}}),
              R"({"ok":true,"result":{"a":{"b":2.5,"y":"/"},"z":1}})");
    EXPECT_EQ(encode(json{{"text", std::string("a\xff") + "b"}}), "{\"ok\":true,\"result\":{\"text\":\"a\uFFFDb\"}}");
}

// Text with malformed bytes (a screen, a title) goes out repaired the way
// every other text path repairs it, never cut short.
TEST(ControlEncoding, MalformedTextIsRepairedLikeEverywhereElse) {
    using ControlCommands::encode;
    for (const auto& c : malformedUtf8Cases()) {
        EXPECT_EQ(encode(json{{"text", c.bytes}}), encode(json{{"text", c.repaired}})) << c.what;
        EXPECT_EQ(ControlCommands::tail(c.bytes + "\n" + c.bytes, 1), c.bytes) << c.what;
    }
}

// Groups and sessions through the store seam, over the socket.
class SessionGroupSessionTest : public ControlSocketTest {};

TEST_F(SessionGroupSessionTest, GroupsAreCreatedFoundRecolouredAndDeleted) {
    json reply = ask("manage_group", {{"action", "create"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["name"], "Group 1");
    const std::string first = reply["result"]["id"];

    reply = ask("manage_group", {{"action", "create"}, {"name", "Agents"}, {"color", "teal"}});
    EXPECT_EQ(error(reply), "\u201Cteal\u201D isn't a colour. Use #rrggbb or one of: red, orange, yellow, green, blue, "
                            "purple, grey.");
    ASSERT_EQ(store->groupList.size(), 2u); // it stays, without colour
    EXPECT_FALSE(store->groupList[1].colorHex.has_value());

    reply = ask("manage_group", {{"action", "color"}, {"group", "AGENTS"}, {"color", "Red"}});
    EXPECT_EQ(reply["result"]["color"], "#e74c3c");
    reply = ask("manage_group", {{"action", "color"}, {"group", "agents"}, {"color", nullptr}});
    EXPECT_FALSE(reply["result"].contains("color"));

    EXPECT_EQ(error(ask("manage_group", {{"action", "rename"}, {"id", first}, {"name", "  "}})),
              "manage_group needs a \"name\".");
    EXPECT_EQ(error(ask("manage_group", {{"action", "rename"}, {"id", ""}, {"group", "Agents"}, {"name", "x"}})),
              "manage_group needs the group's \"id\" or name.");
    EXPECT_EQ(error(ask("manage_group", {{"action", "delete"}, {"group", "None"}})),
              "No group \u201CNone\u201D. Call list_groups, or create it with manage_group.");
    EXPECT_EQ(error(ask("manage_group", {{"action", "Create"}})),
              "manage_group action must be create, rename, color or delete.");

    Session* s = store->spawn(std::nullopt, first);
    reply = ask("list_groups");
    EXPECT_EQ(reply["result"]["groups"][0]["sessions"], json::array({s->id()}));
    reply = ask("manage_group", {{"action", "delete"}, {"id", first}});
    EXPECT_EQ(reply["result"], (json{{"deleted", true}, {"name", "Group 1"}}));
    EXPECT_FALSE(s->groupID().has_value());
}

TEST_F(SessionGroupSessionTest, SessionsResolveByIdThenTitleThenCaller) {
    Session* a = store->spawn(std::nullopt, std::nullopt);
    Session* b = store->spawn(std::nullopt, std::nullopt);
    a->setCustomName("Shared");
    b->setCustomName(a->id()); // a title equal to the other's id
    store->displayOrder = {b->id(), a->id()};

    EXPECT_EQ(ask("focus_session", {{"id", a->id()}})["result"]["id"], a->id());
    EXPECT_EQ(store->focused, a->id());
    EXPECT_EQ(ask("focus_session", {{"id", "shared"}})["result"]["id"], a->id());
    EXPECT_EQ(error(ask("focus_session", {{"id", "ghost"}})),
              "No session \u201Cghost\u201D. Call list_sessions for the current ids.");
    const std::string needsId = "This command needs an \"id\" \u2014 the caller isn't running in a Zorvik session.";
    EXPECT_EQ(error(ask("focus_session")), needsId);
    EXPECT_EQ(error(askLine(json{{"command", "focus_session"}, {"session", "  "}})), needsId);
    EXPECT_EQ(error(askLine(json{{"command", "focus_session"}, {"session", "gone"}, {"args", {{"id", "this"}}}})),
              needsId);
    EXPECT_EQ(askLine(json{{"command", "focus_session"}, {"session", b->id()}, {"args", {{"id", "current"}}}})["result"]["id"],
              b->id());

    const json list = ask("list_sessions")["result"]["sessions"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], b->id()); // display order
    EXPECT_EQ(list[1]["title"], "Shared");
    for (const char* key : {"id", "title", "cwd", "focused", "status", "needsYou", "working", "muted", "stuck"})
        EXPECT_TRUE(list[0].contains(key)) << key;
}

TEST_F(SessionGroupSessionTest, TypingNeedsTheUsersPermission) {
    EXPECT_EQ(error(ask("send_input", {{"id", "nobody"}, {"text", "ls"}})),
              "Typing into a session is switched off. The user can turn it on in Zorvik Terminal \u25B8 Settings \u25B8 Claude "
              "Code integration \u25B8 \u201CLet agents type into sessions\u201D.");
    store->config().setControlAllowInput(true);
    Session* s = store->spawn(std::nullopt, std::nullopt);
    EXPECT_EQ(error(ask("send_input", {{"id", s->id()}, {"text", " \n"}})), "send_input needs a \"text\".");
    json reply = ask("send_input", {{"id", s->id()}, {"text", "  echo h\u00E9\n"}});
    EXPECT_EQ(reply["result"], (json{{"id", s->id()}, {"sent", 7}}));
    EXPECT_EQ(store->terminal(*s).typed, "echo h\u00E9\r");
    // Return is a write of its own, made before the reply.
    EXPECT_EQ(store->terminal(*s).writes, (std::vector<std::string>{"echo h\u00E9", "\r"}));
    ask("send_input", {{"id", s->id()}, {"text", "x"}, {"submit", false}});
    EXPECT_EQ(store->terminal(*s).typed, "echo h\u00E9\rx");
}

// A submitted text's Return waits for the program to answer the text (a
// program slow to read takes both in one read otherwise); a program that
// never answers still gets it.
TEST_F(SessionGroupSessionTest, TheReturnWaitsForTheProgramsAnswerToTheText) {
    store->config().setControlAllowInput(true);
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers late" : "never answers");
        Session* s = store->spawn(std::nullopt, std::nullopt);
        FakeSessionTerminal& t = store->terminal(*s);
        t.echoes = false;
        std::vector<std::string> writesWhenAnswered;
        FakeSessionTerminal::Clock::time_point answeredAt{};
        if (answers)
            QTimer::singleShot(300, [&] {
                writesWhenAnswered = t.writes;
                answeredAt = t.outputAt = FakeSessionTerminal::Clock::now();
            });
        const json reply = ask("send_input", {{"id", s->id()}, {"text", "go"}});
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        if (answers) {
            EXPECT_EQ(writesWhenAnswered, std::vector<std::string>{"go"});
            // Past the 120 ms in which Codex still counts a Return as part of the typed run.
            ASSERT_EQ(t.writtenAt.size(), 2u);
            EXPECT_GE(t.writtenAt[1] - answeredAt, std::chrono::milliseconds(120));
        }
        EXPECT_EQ(t.writes, (std::vector<std::string>{"go", "\r"}));
    }
}

// The Return after a text goes with it when the session's input moves to
// the new version of a live update before the program answered the text;
// typing is refused with a sentence into a session that takes none, and a
// Return that can no longer be pressed is answered as such, never as sent.
TEST_F(SessionGroupSessionTest, TheReturnGoesWithTheTextOrTheReplySaysWhyNot) {
    store->config().setControlAllowInput(true);
    enum class Then { handedOver, ended, closed };
    struct Case {
        const char* name;
        Then then;
        std::string error;
    };
    const Case cases[] = {
        {"the input is handed over", Then::handedOver, ""},
        {"the program ends", Then::ended,
         "The text reached \u201CT\u201D, but its program ended before the Return could be pressed."},
        {"the session closes", Then::closed,
         "The text reached \u201CT\u201D, but the session closed before its Return could be pressed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session* s = store->spawn(std::nullopt, std::nullopt);
        s->setCustomName("T");
        const std::string id = s->id();
        FakeSessionTerminal* t = &store->terminal(*s);
        t->echoes = false; // the program never answers: the Return would wait its longest
        std::vector<std::string> writesAtTheEnd;
        std::function<void()> then = [&] {
            writesAtTheEnd = t->writes;
            switch (c.then) {
            case Then::handedOver:
                t->handOverInput();
                writesAtTheEnd = t->writes;
                break;
            case Then::ended:
                t->input = SessionTerminal::InputState::ended;
                break;
            case Then::closed:
                store->close(id, false, true);
                break;
            }
        };
        // On the turn after the text went out.
        t->onTyped = [&](std::string_view bytes) {
            if (bytes == "exit")
                QTimer::singleShot(0, then);
        };
        const json reply = ask("send_input", {{"id", id}, {"text", "exit"}});
        if (c.error.empty()) {
            EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
            EXPECT_EQ(writesAtTheEnd, (std::vector<std::string>{"exit", "\r"})) << "the Return went with the text";
        } else {
            EXPECT_EQ(error(reply), c.error);
            EXPECT_EQ(writesAtTheEnd, std::vector<std::string>{"exit"});
        }
    }
    Session* s = store->spawn(std::nullopt, std::nullopt);
    s->setCustomName("Gone");
    FakeSessionTerminal& t = store->terminal(*s);
    t.input = SessionTerminal::InputState::ended;
    EXPECT_EQ(error(ask("send_input", {{"id", s->id()}, {"text", "ls"}})),
              "\u201CGone\u201D has ended: nothing typed into it would reach a program.");
    t.input = SessionTerminal::InputState::movedAway;
    EXPECT_EQ(error(ask("send_input", {{"id", s->id()}, {"text", "ls"}})),
              "Zorvik is moving \u201CGone\u201D to the new version, so nothing can be typed into it right now. Try "
              "again in a moment.");
    EXPECT_TRUE(t.writes.empty());
}

TEST_F(SessionGroupSessionTest, ClosingARunningSessionNeedsForce) {
    Session* s = store->spawn(std::nullopt, std::nullopt);
    s->setCustomName("Busy");
    store->foreground = "vim notes.txt";
    EXPECT_EQ(error(ask("close_session", {{"id", "Busy"}})),
              "\u201CBusy\u201D is still running vim notes.txt. Pass force: true to close it anyway.");
    const std::string id = s->id();
    const json reply = ask("close_session", {{"id", "Busy"}, {"force", true}});
    EXPECT_EQ(reply["result"], (json{{"closed", true}, {"id", id}, {"title", "Busy"}}));
    EXPECT_TRUE(store->closedWithoutAsking);
    EXPECT_EQ(store->toasts.back(), "An agent closed \u201CBusy\u201D");
}

TEST_F(SessionGroupSessionTest, ReadSessionClampsTheLineCount) {
    Session* s = store->spawn(std::nullopt, std::nullopt);
    store->terminal(*s).rows = {"one", "two", "three", "", "  "};
    EXPECT_EQ(ask("read_session", {{"id", s->id()}, {"lines", 0}})["result"]["text"], "three");
    EXPECT_EQ(ask("read_session", {{"id", s->id()}, {"lines", 2.7}})["result"]["text"], "two\nthree");
    EXPECT_EQ(ask("read_session", {{"id", s->id()}, {"lines", 10000}})["result"]["text"], "one\ntwo\nthree");
}

TEST_F(SessionGroupSessionTest, NewSessionQuotesThePromptAndChecksTheFolder) {
    EXPECT_EQ(error(ask("new_session", {{"cwd", "~/nowhere"}})), "\u201C~/nowhere\u201D isn't a folder on this machine.");
    EXPECT_TRUE(store->owned.empty());
    json reply = ask("new_session", {{"prompt", "it's done"}, {"name", "Helper"}, {"color", "green"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(store->spawnedProfiles.at(0)->command, "claude 'it'\\''s done'");
    EXPECT_EQ(reply["result"]["title"], "Helper");
    EXPECT_EQ(reply["result"]["color"], "#2ecc71");
    EXPECT_EQ(store->toasts.back(), "An agent opened \u201CHelper\u201D");
    // A bad group is reported after the session exists.
    EXPECT_EQ(error(ask("new_session", {{"group", "Missing"}})),
              "No group \u201CMissing\u201D. Call list_groups, or create it with manage_group.");
    EXPECT_EQ(store->owned.size(), 2u);
}

class ControlStatusTest : public ControlSocketTest {};

TEST_F(ControlStatusTest, ReportsCountsSettingsAndIdleSubsystems) {
    store->spawn(std::nullopt, std::nullopt);
    store->working = 1;
    store->waiting = 2;
    const json r = ask("zorvik_status")["result"];
    EXPECT_EQ(r["sessions"], (json{{"total", 1}, {"working", 1}, {"needsYou", 2}, {"stuck", 0}}));
    EXPECT_EQ(r["variant"], std::string(AppVariants::name(AppVariants::current())));
    EXPECT_EQ(r["version"], appVersion());
    EXPECT_EQ(r["canTypeIntoSessions"], false);
    EXPECT_EQ(r["claudeIntegration"], (json{{"state", "unknown"}}));
    EXPECT_EQ(r["update"]["state"], "idle");
    EXPECT_EQ(r["update"]["handoff"], "none");
    EXPECT_EQ(r["update"]["note"],
              "Zorvik installs a staged update without closing any session; it never restarts itself.");
    EXPECT_FALSE(r["update"].contains("lastCheck"));
    EXPECT_FALSE(r["update"].contains("stagedVersion"));
    EXPECT_FALSE(r.contains("resources")); // no monitor

    store->resourceTotals = ControlResources{12.5, 300, 7};
    store->config().setShowResourceBar(true);
    EXPECT_EQ(ask("zorvik_status")["result"]["resources"],
              (json{{"cpuPercent", 12.5}, {"memoryMB", 300.0}, {"processCount", 7}}));
    store->config().setShowResourceBar(false);
    EXPECT_FALSE(ask("zorvik_status")["result"].contains("resources"));
}

// An updater that reports a fixed state; checks finish after a while.
class ScriptedAppState : public ControlAppState {
public:
    ControlUpdateState updateState() override { return state; }
    void checkForUpdates() override { ++checks; }
    ControlUpdateState state;
    int checks = 0;
};

TEST_F(ControlStatusTest, UpdateFieldsFollowTheUpdater) {
    auto app = std::make_shared<ScriptedAppState>();
    store->app = app;
    app->state.phase = ControlUpdatePhase::failed;
    app->state.failureMessage = "The feed could not be read.";
    app->state.lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1740821400));
    app->state.stagedVersion = "2.0";
    json u = ask("zorvik_status")["result"]["update"];
    EXPECT_EQ(u["state"], "failed: The feed could not be read.");
    EXPECT_EQ(u["lastCheck"], "2025-03-01T09:30:00Z");
    EXPECT_EQ(u["stagedVersion"], "2.0");

    // check_for_updates waits while the updater checks, then answers.
    app->state = {};
    app->state.phase = ControlUpdatePhase::checking;
    QTimer::singleShot(400, [app] { app->state.phase = ControlUpdatePhase::upToDate; });
    const json r = ask("check_for_updates");
    EXPECT_EQ(app->checks, 1);
    EXPECT_EQ(r["result"]["update"]["state"], "up to date");
    EXPECT_FALSE(r["result"].contains("note"));
}

// A later turn refuses the way the first one does: the store released while
// check_for_updates waits for the updater gives the starting-up refusal.
TEST_F(ControlStatusTest, AStoreGoneWhileAnUpdateCheckWaitsAnswersStartingUp) {
    auto app = std::make_shared<ScriptedAppState>();
    app->state.phase = ControlUpdatePhase::checking;
    auto own = std::make_shared<FakeControlStore>(home.path() / "own");
    own->app = app;
    std::optional<std::string> reply;
    ControlCommands::respond(R"({"command":"check_for_updates"})", own.get(),
                             [&](std::string bytes) { reply = std::move(bytes); });
    EXPECT_EQ(reply, std::nullopt); // still waiting for the check
    own.reset();
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, ControlCommands::encode(ControlCommands::startingUp()));
    EXPECT_EQ(*reply,
              R"({"error":"Zorvik is starting up and has no sessions yet. Try again in a moment.","ok":false})");
}

TEST_F(ControlStatusTest, TestHandoffIsUnknownOutsideTestBuilds) {
    if (AppVariants::current() == AppVariant::test)
        GTEST_SKIP();
    EXPECT_EQ(error(ask("test_handoff", {{"target", "/x"}})), "Zorvik has no \"test_handoff\" command.");
}

} // namespace
} // namespace zorvik::test
