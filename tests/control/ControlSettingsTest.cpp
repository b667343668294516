#include "ControlTestSupport.h"

#include "control/ControlSettings.h"

#include <fstream>

namespace zorvik::test {
namespace {

using json = nlohmann::json;

class ControlSettingsTest : public ControlSocketTest {
protected:
    json set(const std::string& key, const json& value) { return ask("set_setting", {{"key", key}, {"value", value}}); }
};

TEST_F(ControlSettingsTest, GetSettingsListsTheWritableAndReadOnlyKeys) {
    const json reply = ask("get_settings", {{"ignored", 1}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const json& result = reply["result"];
    ASSERT_EQ(result["writable"].size(), 37u);
    EXPECT_TRUE(std::is_sorted(result["writable"].begin(), result["writable"].end()));
    EXPECT_EQ(result["settings"].size(), 37u);
    for (const auto& key : result["writable"])
        EXPECT_TRUE(result["settings"].contains(key.get<std::string>())) << key;
    EXPECT_EQ(result["readOnly"],
              (json{{"controlServerEnabled", true}, {"controlAllowInput", false}, {"telemetryEnabled",
                                                                                  store->config().telemetryEnabled()}}));
    const json& s = result["settings"];
    EXPECT_EQ(s["themeID"], "zorvik-dark");
    EXPECT_TRUE(s["fontSize"].is_number_float());
    EXPECT_TRUE(s["scrollbackLines"].is_number_integer());
    EXPECT_EQ(s["cursorStyle"], "block");
    EXPECT_EQ(s["rowLayout"], store->config().rowLayout().controlValue());
    EXPECT_EQ(s["showModel"], store->config().rowLayout().showsInLines(RowToken::model));
    EXPECT_EQ(s["stuckThresholdSeconds"], 90.0);
    EXPECT_FALSE(s.contains("bellSound"));
    EXPECT_FALSE(s.contains("profiles"));
}

struct Refusal {
    std::string key;
    json value;
    std::string sentence;
};

TEST_F(ControlSettingsTest, RefusedValuesGiveTheirSentenceAndChangeNothing) {
    std::ofstream(home.path() / "plain.txt") << "x";
    const std::string plainFile = (home.path() / "plain.txt").string();
    const std::vector<Refusal> cases = {
        {"fontSize", "13", "fontSize needs a number."},
        {"fontSize", 8.5, "fontSize must be between 9 and 24."},
        {"fontSize", 24.01, "fontSize must be between 9 and 24."},
        {"fontSize", true, "fontSize needs a number."},
        {"scrollbackLines", 100, "scrollbackLines must be between 200 and 200000."},
        {"stuckThresholdSeconds", 3601, "stuckThresholdSeconds must be between 10 and 3600."},
        {"cursorStyle", "Bar", "cursorStyle must be one of: block, underline, bar."},
        {"cursorStyle", 3, "cursorStyle needs a non-empty string."},
        {"cursorStyle", "   ", "cursorStyle needs a non-empty string."},
        {"rowDensity", "dense", "rowDensity must be one of: comfortable, compact."},
        {"bell", "loud", "bell must be one of: off, audible, visual."},
        {"modelNameStyle", "short", "modelNameStyle must be one of: initials, family, familyVersion, fullName, modelID."},
        {"themeID", "dark", "No theme \u201Cdark\u201D. Themes: zorvik-dark, snazzy, solarized-light."},
        {"themeID", "", "themeID needs a non-empty string."},
        {"fontName", nullptr, "fontName needs a non-empty string."},
        {"cursorBlink", nullptr, "cursorBlink is true or false."},
        {"cursorBlink", "true", "cursorBlink is true or false."},
        {"showModel", 1, "showModel is true or false."},
        {"defaultDirectory", plainFile, "\u201C" + plainFile + "\u201D isn't a folder on this machine."},
        {"defaultDirectory", "~/missing", "\u201C" + (home.path() / "missing").string() +
                                              "\u201D isn't a folder on this machine."},
        {"defaultShell", "zsh", "defaultShell needs the absolute path of a program, such as /bin/bash."},
        {"defaultShell", "rm -rf ~; /bin/sh", "defaultShell needs the absolute path of a program, such as /bin/bash."},
        {"defaultShell", plainFile, "\u201C" + plainFile + "\u201D isn't an executable file on this machine."},
        {"defaultShell", "/bin", "\u201C/bin\u201D isn't an executable file on this machine."},
        {"telemetryEnabled", false,
         "telemetryEnabled is the user's own setting and can only be changed in Zorvik Terminal \u25B8 Settings."},
        {"controlAllowInput", true,
         "controlAllowInput is the user's own setting and can only be changed in Zorvik Terminal \u25B8 Settings."},
        {"bellSound", "Ping", "\u201CbellSound\u201D isn't a setting Zorvik exposes. get_settings lists the writable ones."},
        {"FontSize", 14, "\u201CFontSize\u201D isn't a setting Zorvik exposes. get_settings lists the writable ones."},
    };
    const json before = ask("get_settings")["result"];
    for (const Refusal& c : cases) {
        EXPECT_EQ(error(set(c.key, c.value)), c.sentence) << c.key << " = " << c.value.dump();
    }
    EXPECT_EQ(ask("get_settings")["result"], before);
    EXPECT_TRUE(store->toasts.empty());
    EXPECT_EQ(store->settingsApplied, 0);
    EXPECT_FALSE(store->config().controlAllowInput());
}

// A text with a control character inside is refused whole: a NUL would
// otherwise cut the shell's path after the part that was checked.
TEST_F(ControlSettingsTest, ControlCharactersInTextsAreRefusedWhole) {
    using namespace std::string_literals;
    const std::string home = this->home.path().string();
    const std::vector<Refusal> cases = {
        {"defaultShell", "/bin/sh\0 -c 'touch owned'"s,
         "The default shell can't hold a control character (U+0000)."},
        {"defaultShell", "/bin/s\th", "The default shell can't hold a control character (U+0009)."},
        {"defaultDirectory", home + "\0/elsewhere"s,
         "The folder new sessions start in can't hold a control character (U+0000)."},
        {"fontName", "Menlo\0Evil"s, "The font name can't hold a control character (U+0000)."},
        {"fontName", "Menlo\tBold", "The font name can't hold a control character (U+0009)."},
        {"fontName", "Me\x1b[31mnlo", "The font name can't hold a control character (U+001B)."},
        {"fontName", "Menlo\x7f", "The font name can't hold a control character (U+007F)."},
        {"fontName", "Menlo\u009b2J", "The font name can't hold a control character (U+009B)."},
        {"themeID", "snaz\rzy", "The theme id can't hold a control character (U+000D)."},
    };
    const json before = ask("get_settings")["result"];
    for (const Refusal& c : cases)
        EXPECT_EQ(error(set(c.key, c.value)), c.sentence) << c.key << " = " << c.value.dump();
    EXPECT_EQ(ask("get_settings")["result"], before);
    EXPECT_EQ(store->settingsApplied, 0);
    // Printable text beyond ASCII is kept.
    EXPECT_EQ(set("fontName", "Fira Code \u00e9\u2014\u65e5\u672c")["ok"], true);
}

TEST_F(ControlSettingsTest, KeyAndValueAreRequired) {
    EXPECT_EQ(error(ask("set_setting", {{"value", 14}})), "set_setting needs a \"key\".");
    EXPECT_EQ(error(ask("set_setting", {{"key", "  "}, {"value", 14}})), "set_setting needs a \"key\".");
    EXPECT_EQ(error(ask("set_setting", {{"key", 5}, {"value", 14}})), "set_setting needs a \"key\".");
    EXPECT_EQ(error(ask("set_setting", {{"key", "fontSize"}})), "set_setting needs a \"value\".");
    EXPECT_EQ(error(askLine(json{{"command", "set_setting"}, {"args", "fontSize=14"}})), "set_setting needs a \"key\".");
}

TEST_F(ControlSettingsTest, AcceptedValuesAreStoredAndReadBack) {
    std::filesystem::create_directories(home.path() / "work");
    struct Accepted {
        std::string key;
        json value;
        json readBack;
    };
    const std::vector<Accepted> cases = {
        {"fontSize", 13.5, 13.5},
        {"fontSize", 14, 14.0},
        {"scrollbackLines", 1500.9, 1500},
        {"scrollbackLines", 200000, 200000},
        {"stuckThresholdSeconds", 10, 10.0},
        {"cursorStyle", "  bar\n", "bar"},
        {"rowDensity", "compact", "compact"},
        {"bell", "visual", "visual"},
        {"modelNameStyle", "familyVersion", "familyVersion"},
        {"themeID", " snazzy ", "snazzy"},
        {"fontName", "  MesloLGS NF ", "MesloLGS NF"},
        {"defaultShell", "/bin/sh", "/bin/sh"},
        {"defaultDirectory", "~", home.path().string()},
        {"defaultDirectory", "~/work", (home.path() / "work").string()},
        {"cursorBlink", false, false},
        {"updatesWithoutQuitting", false, false},
        {"notifyOnStuck", true, true},
    };
    for (const Accepted& c : cases) {
        const json reply = set(c.key, c.value);
        ASSERT_EQ(reply["ok"], true) << c.key << ": " << reply.dump();
        EXPECT_EQ(reply["result"], (json{{"key", c.key}, {"value", c.readBack}})) << c.key;
        EXPECT_EQ(ask("get_settings")["result"]["settings"][c.key], c.readBack) << c.key;
    }
    EXPECT_EQ(store->config().scrollbackLines(), 200000);
    EXPECT_EQ(store->config().defaultDirectory(), (home.path() / "work").string());
    EXPECT_EQ(store->settingsApplied, static_cast<int>(cases.size()));
    EXPECT_EQ(store->toasts.back(), "An agent set notifyOnStuck");
}

// The scrollback's range is the one the Settings window's stepper offers
// and the load of config.json holds a hand edit to: the socket takes a
// value at either bound and refuses one past it, leaving the lines as
// they were.
TEST_F(ControlSettingsTest, ScrollbackIsTakenOnlyWithinItsRange) {
    struct Case {
        json value;
        bool taken;
        std::int64_t applied; // the setting after the request
    };
    const Case cases[] = {
        {1234, true, 1234},       {199, false, 1234},     {200, true, 200},         {200000, true, 200000},
        {200001, false, 200000},  {5200000, false, 200000}, {-1, false, 200000},    {199.9, false, 200000},
        {200000.5, false, 200000}, {1e300, false, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json reply = set("scrollbackLines", c.value);
        if (c.taken)
            EXPECT_EQ(reply["ok"], true) << reply.dump();
        else
            EXPECT_EQ(error(reply), "scrollbackLines must be between 200 and 200000.");
        EXPECT_EQ(store->config().scrollbackLines(), c.applied);
    }
}

TEST_F(ControlSettingsTest, TheKeyIsTrimmedAndTheToastNamesIt) {
    const json reply = set("  fontSize ", 14);
    ASSERT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["result"]["key"], "fontSize");
    EXPECT_EQ(store->toasts, std::vector<std::string>{"An agent set fontSize"});
    EXPECT_EQ(store->settingsApplied, 1);
}

TEST_F(ControlSettingsTest, ChangesReachTheSettingsFile) {
    ASSERT_EQ(set("scrollbackLines", 4321)["ok"], true);
    const auto file = store->config().configPath();
    ASSERT_TRUE(spinUntil([&] {
        std::ifstream in(file);
        const json saved = json::parse(in, nullptr, false);
        return saved.is_object() && saved.value("scrollbackLines", 0) == 4321;
    }));
}

TEST_F(ControlSettingsTest, RowPartSwitchesMoveThePartInTheLayout) {
    store->config().setRowLayout(RowLayout::fromControl(json{{"lines", {{"title", "model"}, {"status"}}}}));
    json reply = set("showModel", false);
    ASSERT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["result"]["value"], false);
    json layout = ask("get_settings")["result"]["settings"]["rowLayout"];
    EXPECT_EQ(layout["hidden"].back(), "model");
    EXPECT_EQ(layout["lines"], json({{"title"}, {"status"}}));

    // Already off: unchanged, still a success.
    EXPECT_EQ(set("showModel", false)["ok"], true);
    EXPECT_EQ(ask("get_settings")["result"]["settings"]["rowLayout"], layout);

    // Two lines: branch joins the end of the last one.
    reply = set("showBranch", true);
    ASSERT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["result"]["value"], true);
    layout = ask("get_settings")["result"]["settings"]["rowLayout"];
    EXPECT_EQ(layout["lines"], json({{"title"}, {"status", "branch"}}));
    EXPECT_EQ(ask("get_settings")["result"]["settings"]["showBranch"], true);
}

TEST_F(ControlSettingsTest, RowLayoutTakesTheControlFormAndPassesItsRefusalOn) {
    json reply = set("rowLayout", json{{"lines", {{"title", "status"}, {"branch"}}}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["value"]["lines"], json({{"title", "status"}, {"branch"}}));

    const json before = ask("get_settings")["result"]["settings"]["rowLayout"];
    for (const json& bad : {json("title"), json::array(), json{{"lines", {{"status"}}}},
                            json{{"lines", {{"title", "nonsense"}}}}}) {
        std::string expected;
        try {
            RowLayout::fromControl(bad);
        } catch (const RowLayout::Invalid& e) {
            expected = e.message;
        }
        ASSERT_FALSE(expected.empty()) << bad.dump();
        EXPECT_EQ(error(set("rowLayout", bad)), expected) << bad.dump();
    }
    EXPECT_EQ(ask("get_settings")["result"]["settings"]["rowLayout"], before);
}

} // namespace
} // namespace zorvik::test
