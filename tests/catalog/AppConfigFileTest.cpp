/*
 * Checks how settings travel between JSON text and AppSettings, and how telemetry id and rollout
 * bucket are settled on the way. decodeConfig turns text into an optional record, and loadConfig
 * builds on that with a context to give finished settings plus writeBack, keepAside and problem,
 * which tell the caller what to do with the file. The way back is persistedConfig followed by
 * encodeConfig, optionally guided by a ConfigFileShape taken from the earlier file text. The last
 * tests cover renewInstallID, which changes settings in place after a load. Day, ids and random
 * draws are passed in, so expected results are fixed.
 */
#include "catalog/AppConfigFile.h"
#include "catalog/MachineDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik;
using json = nlohmann::json;
using State = ConfigFileContents::State;

namespace {

// kID is the id that files hold and kNewID the one the context hands out, so an assertion on the
// id shows whether the load kept the stored one or made another.
const char* const kID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const kNewID = "11111111-2222-4333-8444-555555555555";

// Pins everything the load would otherwise take from its surroundings. A result of 4242 or kNewID
// therefore means the load drew a new bucket or made a new id.
ConfigLoadContext context(AppVariant variant = AppVariant::release, bool optOut = false) {
    ConfigLoadContext c;
    c.variant = variant;
    c.telemetryOptOut = optOut;
    c.fallbackShell = "/bin/fallback-sh";
    c.homeDirectory = "/home/tester";
    c.today = "2026-12-12";
    c.drawRolloutBucket = [] { return std::int64_t(4242); };
    c.newInstallID = [] { return std::string(kNewID); };
    return c;
}

// Going through dump() hands the load real text, so parsing is part of what each test covers.
ConfigFileContents fileWith(const json& j) { return {State::present, j.dump(), {}}; }
ConfigFileContents noFile() { return {}; }

// A file in which telemetry and the bucket are already settled, so the
// load has nothing of its own to store.
json settledFile() {
    // The day equals the context's today, and 17 is a valid bucket that differs from the 4242 the
    // context would draw, so an unwanted redraw shows up.
    return {{"telemetryEnabled", true}, {"telemetryDefaultApplied", true}, {"telemetryInstallID", kID},
            {"telemetryInstallIDDay", "2026-12-12"}, {"updateRolloutBucket", 17}};
}

// Takes the object by value, so the caller's copy stays as it was. An existing key is replaced,
// and a nullptr value stores JSON null under the key instead of removing it.
json withKey(json j, const char* key, json value) {
    j[key] = std::move(value);
    return j;
}

} // namespace

TEST(ConfigDecode, OneBadValueFailsTheWholeRecord) {
    // Each entry is an object with one key, so a failure can only come from that value. Types are
    // strict: true is no number, 1 is no flag, and 1.5 is no integer. In these nested braces a
    // list of name and value pairs becomes an object and other lists become arrays, so the first
    // two profiles values are arrays of one object, and {"/a", 2} is an array whose second element
    // has the wrong type.
    const json bad[] = {
        {{"cursorStyle", "beam"}},
        {{"cursorStyle", "Block"}},
        {{"fontSize", "13"}},
        {{"fontSize", true}},
        {{"cursorBlink", 1}},
        {{"scrollbackLines", 1.5}},
        {{"scrollbackLines", "10000"}},
        {{"bellSound", "glass"}},
        {{"modelNameStyle", "FamilyVersion"}},
        {{"rowDensity", "dense"}},
        {{"profiles", {{{"id", kID}, {"name", "n"}}}}},            // lacks cwd
        {{"profiles", {{{"id", "x"}, {"name", "n"}, {"cwd", "/"}}}}}, // id not a UUID
        {{"profiles", json::object()}},
        {{"claudeConfigDirs", {"/a", 2}}},
        {{"themeID", json::array()}},
    };
    for (const json& j : bad) {
        SCOPED_TRACE(j.dump());
        EXPECT_FALSE(decodeConfig(j.dump()));
    }
    // Text that is not a JSON object at all.
    for (const char* text : {"", "{", "[]", "null", "\"config\"", "{\"themeID\": \"a\",}"}) {
        // Some of these are valid JSON, such as [] and null, so a successful parse is not enough:
        // the top level must be an object. The last one fails for its trailing comma.
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeConfig(text));
    }
}

TEST(ConfigDecode, IntegersMustFitAndRealsMustBeFinite) {
    // This is INT64_MAX plus one. A JSON parser can hold it as an unsigned number, so the decoder
    // has to check the range before converting, or it would wrap to a negative count. 1e30 is out
    // of range as a real, and 1e999 exceeds the largest double, about 1.8e308.
    EXPECT_FALSE(decodeConfig(R"({"scrollbackLines": 9223372036854775808})"));
    EXPECT_FALSE(decodeConfig(R"({"scrollbackLines": 1e30})"));
    EXPECT_FALSE(decodeConfig(R"({"fontSize": 1e999})"));
    EXPECT_FALSE(decodeConfig(R"({"stuckThresholdSeconds": -1e999})"));

    // Decoding checks type and fit, not plausibility: a step of -3 and a font size of 500 pass.
    // 10000.0 counts as an integer because it has no fraction, and it passes although loadConfig
    // accepts buckets only from 0 to 9999.
    auto r = decodeConfig(R"({"scrollbackLines": 9223372036854775807, "onboardingStep": -3,
                              "updateRolloutBucket": 10000.0, "fontSize": 500})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scrollbackLines, INT64_MAX);
    EXPECT_EQ(r->onboardingStep, -3);
    EXPECT_EQ(r->updateRolloutBucket, 10000);
    EXPECT_EQ(r->fontSize, 500.0);
}

TEST(ConfigDecode, NullIsAbsentAndUnknownKeysAreIgnored) {
    // Null leaves the field empty instead of failing the record as a wrong type would, and an
    // unknown key may hold any JSON value.
    auto r = decodeConfig(R"({"themeID": null, "profiles": null, "mystery": {"x": [1]},
                              "cursorStyle": "underline"})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->themeID);
    EXPECT_FALSE(r->profiles);
    EXPECT_EQ(r->cursorStyle, vt::CursorShape::SteadyUnderline);
}

// The keys a file holds that this version does not know come back byte
// for byte in their place, whatever the file's layout; the known keys keep
// the file's order with their values now, and the keys it lacked follow.
TEST(ConfigEncode, UnknownKeysComeBackAsTheyWereInTheirPlace) {
    // Only these three fields are set. The record's other optionals stay empty and so add no keys
    // to the expected texts.
    PersistedConfig record;
    record.fontSize = 14.0;
    record.themeID = "snazzy";
    record.cursorBlink = false;
    struct Case {
        const char* file;
        const char* written;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"mystery":{"x" : [1, 2]},"fontSize":12})",
              R"({"mystery":{"x" : [1, 2]},"fontSize":14.0,"cursorBlink":false,"themeID":"snazzy"})"},
             {"{\n  \"themeID\": \"old\",\n  \"later\" : \"\\u00e9\\\"}\" ,\n  \"n\": -1.50e+3 }",
              R"({"themeID":"snazzy","later":"\u00e9\"}","n":-1.50e+3,"cursorBlink":false,"fontSize":14.0})"},
             {"\xEF\xBB\xBF{\"a\":true,\"font\\u0053ize\":1,\"b\":null,\"fontSize\":2,\"c\":[]}",
              R"({"a":true,"fontSize":14.0,"b":null,"c":[],"cursorBlink":false,"themeID":"snazzy"})"},
             {R"({})", R"({"cursorBlink":false,"fontSize":14.0,"themeID":"snazzy"})"},
         }) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(decodeConfig(c.file));
        // The shape supplies the order and the unknown members, the record supplies the known
        // values. That is why the file's own 12 or "old" never reaches the output.
        const ConfigFileShape shape = ConfigFileShape::of(c.file);
        EXPECT_EQ(encodeConfig(record, shape), std::optional<std::string>(c.written));
        // Written again from what it wrote: the same bytes.
        EXPECT_EQ(encodeConfig(record, ConfigFileShape::of(c.written)), std::optional<std::string>(c.written));
    }
    // Text that cannot be parsed gives a shape with nothing to keep, so the result is the same as
    // encoding without one.
    EXPECT_EQ(encodeConfig(record, ConfigFileShape::of("not json")), encodeConfig(record));
    // The count covers name, colon, value and the separating comma: 9 + 1 + 5 + 1 = 16 bytes for
    // mystery. The known key fontSize adds nothing.
    EXPECT_EQ(ConfigFileShape::of(R"({"mystery":[1,2],"fontSize":1})").keptBytes(), std::string(R"("mystery":[1,2],)").size());
}

// The layout is the exception to the rule that one bad value fails the record. A wrong type or a
// malformed object gives the default layout, and the font name shows that the rest of the record
// is still read.
TEST(ConfigDecode, RowLayoutNeverFailsTheRecord) {
    for (json layout : {json("compact"), json(3), json::array(), json({{"lines", "x"}})}) {
        SCOPED_TRACE(layout.dump());
        auto r = decodeConfig(json({{"rowLayout", layout}, {"fontName", "Iosevka"}}).dump());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->rowLayout, RowLayout::defaultLayout());
        EXPECT_EQ(r->fontName, "Iosevka");
    }
}

TEST(ConfigEncode, EverySettingRoundTrips) {
    AppSettings s;
    s.themeID = "snazzy";
    s.fontName = "Iosevka Term";
    s.fontSize = 14.5;
    s.cursorStyle = vt::CursorShape::SteadyBar;
    s.cursorBlink = false;
    s.rowDensity = RowDensity::compact;
    s.defaultShell = "/bin/bash";
    s.defaultDirectory = "/srv/work";
    s.scrollbackLines = 200;
    s.bell = BellMode::visual;
    s.bellSound = NotificationSound::silent;
    // One profile leaves its last member unset and the other sets it, so both forms have to
    // survive the trip.
    s.profiles = {Profile{Uuid::random(), "web", "~/web", std::nullopt},
                  Profile{Uuid::random(), "agent", "/srv", "claude"}};
    // An unset flag counts as shown. The first and last arguments are false and come back below as
    // showModel and showBranch false, while the two nullopt flags come back true.
    s.rowLayout = RowLayout::migrating(false, std::nullopt, true, std::nullopt, false);
    s.modelNameStyle = ModelNameStyle::modelID;
    s.soundPermission = NotificationSound::tink;
    s.stuckThresholdSeconds = 10.25;
    s.updatesSkippedVersion = "2.4.1";
    // These fields must already be consistent, or the load would settle them itself and both
    // checks on the result would fail: an id is kept only while telemetry is on, and 9999 is the
    // highest valid bucket. The day is earlier than the context's today, which is fine because the
    // load does not renew ids.
    s.telemetryEnabled = true;
    s.telemetryInstallID = kID;
    s.telemetryInstallIDDay = "2026-01-31";
    s.telemetryDefaultApplied = true;
    s.updateRolloutBucket = 9999;
    s.onboardingStep = 4;
    s.claudeConfigDirs = {"/home/me/.claude-work", "/opt/claude"};

    auto bytes = encodeConfig(persistedConfig(s));
    ASSERT_TRUE(bytes);
    auto back = loadConfig({State::present, *bytes, {}}, context());
    EXPECT_EQ(back.settings, s);
    EXPECT_FALSE(back.writeBack);

    // The legacy flags mirror the layout's lines, not its hidden list.
    json j = json::parse(*bytes);
    EXPECT_EQ(j["showModel"], false);
    EXPECT_EQ(j["showContext"], true);
    EXPECT_EQ(j["showMode"], true);
    EXPECT_EQ(j["showAgents"], true);
    EXPECT_EQ(j["showBranch"], false);
    EXPECT_EQ(j["cursorStyle"], "bar");
    EXPECT_EQ(j["bellSound"], "silent");
}

TEST(ConfigEncode, EveryFlagAndNumberIsReadBack) {
    // Flip every flag and move every number away from its default (the
    // telemetry bookkeeping and the legacy flags have rules of their own):
    // a key the load forgot would come back at its default.
    AppSettings s;
    // Telemetry is settled beforehand so that the load neither makes an id nor asks for a write.
    s.telemetryEnabled = true;
    s.telemetryDefaultApplied = true;
    s.telemetryInstallID = kID;
    s.telemetryInstallIDDay = "2026-12-12";
    // Without a stored shell and directory the load would fill in the context's fallbacks, and the
    // final comparison would fail.
    s.defaultShell = "/bin/bash";
    s.defaultDirectory = "/srv";
    // The keys come from the encoder's own output, so a new flag or number is covered here without
    // changing the test. Strings, arrays and objects pass through unchanged.
    json j = json::parse(*encodeConfig(persistedConfig(s)));
    for (auto& [key, value] : j.items()) {
        // A flipped show flag would not come back, since the stored layout wins and the flags are
        // derived from it again. Turning telemetryEnabled off would make the load drop the id.
        if (key.starts_with("telemetry") || key.starts_with("show"))
            continue;
        // The order of these checks matters: is_number() is also true for integers, and adding 0.5
        // to an integer setting would make the decoder reject the whole file. The bucket must
        // still lie within 0 to 9999 after the increment, or it would be redrawn.
        if (value.is_boolean())
            value = !value.get<bool>();
        else if (value.is_number_integer())
            value = value.get<std::int64_t>() + 1;
        else if (value.is_number())
            value = value.get<double>() + 0.5;
    }
    auto r = loadConfig(fileWith(j), context());
    EXPECT_FALSE(r.writeBack);
    EXPECT_EQ(json::parse(*encodeConfig(persistedConfig(r.settings))), j);
}

TEST(ConfigEncode, AbsentOptionalsAreLeftOutAndNonFiniteRefused) {
    AppSettings s;
    json j = json::parse(*encodeConfig(persistedConfig(s)));
    EXPECT_FALSE(j.contains("updatesSkippedVersion"));
    EXPECT_FALSE(j.contains("telemetryInstallID"));
    EXPECT_FALSE(j.contains("telemetryInstallIDDay"));
    // A new key that is written for default settings changes this count, so both numbers need
    // updating together with the record.
    EXPECT_EQ(j.size(), 54u); // 57 keys less the three absent ones

    // JSON has no spelling for NaN or infinity. The library would write null, which reads back as
    // absent and would silently lose the setting, so the encoder returns no bytes at all.
    s.fontSize = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeConfig(persistedConfig(s)));
    // Restored to a finite value so that the next refusal can only come from the threshold.
    s.fontSize = 13;
    s.stuckThresholdSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeConfig(persistedConfig(s)));
}

TEST(ConfigLoad, NoFileOnReleaseTurnsTelemetryOnAndWritesAtOnce) {
    auto r = loadConfig(noFile(), context(AppVariant::release));
    // The new id and bucket exist only in memory so far. Unless they are written, the next launch
    // would make different ones. A missing file is no error, hence no problem and nothing to keep
    // aside.
    EXPECT_TRUE(r.writeBack);
    EXPECT_FALSE(r.keepAside);
    EXPECT_FALSE(r.problem);
    EXPECT_TRUE(r.settings.telemetryEnabled);
    EXPECT_EQ(r.settings.telemetryInstallID, kNewID);
    EXPECT_EQ(r.settings.telemetryInstallIDDay, "2026-12-12");
    EXPECT_TRUE(r.settings.telemetryDefaultApplied);
    EXPECT_EQ(r.settings.updateRolloutBucket, 4242);
    EXPECT_EQ(r.settings.defaultShell, "/bin/fallback-sh");
    EXPECT_EQ(r.settings.defaultDirectory, "/home/tester");

    // Everything else is the plain default.
    AppSettings expected;
    expected.defaultShell = "/bin/fallback-sh";
    expected.defaultDirectory = "/home/tester";
    expected.telemetryEnabled = true;
    expected.telemetryInstallID = kNewID;
    expected.telemetryInstallIDDay = "2026-12-12";
    expected.telemetryDefaultApplied = true;
    expected.updateRolloutBucket = 4242;
    EXPECT_EQ(r.settings, expected);
}

TEST(ConfigLoad, TelemetryDefaultByVariant) {
    struct Case { AppVariant variant; bool on; };
    for (Case c : {Case{AppVariant::release, true}, Case{AppVariant::prerelease, true},
                   Case{AppVariant::local, false}, Case{AppVariant::test, false}}) {
        SCOPED_TRACE(std::string(AppVariants::name(c.variant)));
        auto r = loadConfig(noFile(), context(c.variant));
        // The id and its day exist exactly when telemetry is on. The default is marked as applied
        // in the off variants too, so that off is then a settled choice which later loads leave
        // alone.
        EXPECT_EQ(r.settings.telemetryEnabled, c.on);
        EXPECT_EQ(r.settings.telemetryInstallID.has_value(), c.on);
        EXPECT_EQ(r.settings.telemetryInstallIDDay.has_value(), c.on);
        EXPECT_TRUE(r.settings.telemetryDefaultApplied);
        EXPECT_TRUE(r.writeBack);
    }
}

TEST(ConfigLoad, EnvironmentOptOutDecidesNothing) {
    // No file: off in memory, no id, and the default is left unapplied so
    // a later launch without the opt-out still applies it.
    auto r = loadConfig(noFile(), context(AppVariant::release, true));
    EXPECT_FALSE(r.settings.telemetryEnabled);
    EXPECT_FALSE(r.settings.telemetryDefaultApplied);
    EXPECT_FALSE(r.settings.telemetryInstallID);
    // The opt-out holds back the telemetry decision only; the load still asks for a write.
    EXPECT_TRUE(r.writeBack);

    // A settled file is taken as it stands, id included.
    auto kept = loadConfig(fileWith(settledFile()), context(AppVariant::release, true));
    // The stored choice is not overridden in memory, so telemetryEnabled alone does not tell
    // whether an opt-out is in force.
    EXPECT_TRUE(kept.settings.telemetryEnabled);
    EXPECT_EQ(kept.settings.telemetryInstallID, kID);
    EXPECT_FALSE(kept.writeBack);
}

TEST(ConfigLoad, StoredTelemetryChoice) {
    // Off after the default was applied: stays off, nothing to store.
    json off = {{"telemetryEnabled", false}, {"telemetryDefaultApplied", true}, {"updateRolloutBucket", 1}};
    auto r = loadConfig(fileWith(off), context(AppVariant::release));
    EXPECT_FALSE(r.settings.telemetryEnabled);
    EXPECT_FALSE(r.settings.telemetryInstallID);
    EXPECT_FALSE(r.writeBack);

    // Off without the default applied: the release default turns it on.
    json unapplied = {{"telemetryEnabled", false}, {"updateRolloutBucket", 1}};
    r = loadConfig(fileWith(unapplied), context(AppVariant::release));
    EXPECT_TRUE(r.settings.telemetryEnabled);
    EXPECT_EQ(r.settings.telemetryInstallID, kNewID);
    EXPECT_TRUE(r.settings.telemetryDefaultApplied);
    EXPECT_TRUE(r.writeBack);

    // An id from an earlier day survives the load; renewal is on first use.
    json old = withKey(settledFile(), "telemetryInstallIDDay", "2025-01-01");
    r = loadConfig(fileWith(old), context(AppVariant::release));
    EXPECT_EQ(r.settings.telemetryInstallID, kID);
    EXPECT_EQ(r.settings.telemetryInstallIDDay, "2025-01-01");
    EXPECT_FALSE(r.writeBack);

    // An id stored while telemetry is off is dropped and that is stored.
    json stray = withKey(off, "telemetryInstallID", kID);
    r = loadConfig(fileWith(stray), context(AppVariant::release));
    EXPECT_FALSE(r.settings.telemetryInstallID);
    EXPECT_TRUE(r.writeBack);
}

TEST(ConfigLoad, RolloutBucket) {
    struct Case { json stored; std::int64_t bucket; bool writeBack; };
    // 0 and 9999 are the ends of the valid range and are kept. -1 and 10000 lie just outside and
    // are replaced by the context's 4242, which then has to be stored; null is treated like a
    // missing bucket.
    const Case cases[] = {
        {0, 0, false}, {9999, 9999, false}, {-1, 4242, true}, {10000, 4242, true},
        {INT64_MIN, 4242, true}, {nullptr, 4242, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        auto r = loadConfig(fileWith(withKey(settledFile(), "updateRolloutBucket", c.stored)), context());
        EXPECT_EQ(r.settings.updateRolloutBucket, c.bucket);
        EXPECT_EQ(r.writeBack, c.writeBack);
    }
    // This calls the real drawing function, not the context's fixed one. Its result is random, so
    // only the range of many draws can be checked.
    for (int i = 0; i < 2000; ++i) {
        std::int64_t b = drawRolloutBucket();
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 9999);
    }
}

TEST(ConfigLoad, UnusableFileGivesDefaultsAndIsNotOverwrittenAtLoad) {
    // Apart from the cursor style this file is valid, id and font included. The expectations below
    // ask for the default font and a new id, which shows that nothing is salvaged from a record
    // that failed.
    json badStyle = withKey(settledFile(), "cursorStyle", "beam");
    badStyle["fontName"] = "Iosevka";
    for (const ConfigFileContents& file :
         {fileWith(badStyle), ConfigFileContents{State::present, "{\"fontSize\": 13", {}},
          ConfigFileContents{State::unreadable, {}, "Zorvik could not read it."}}) {
        auto r = loadConfig(file, context());
        // Unlike with a missing file, no write is requested although a new id was made: there is
        // still a file on disk whose contents these settings do not reflect, and writing now would
        // destroy it.
        EXPECT_FALSE(r.writeBack);
        EXPECT_TRUE(r.keepAside);
        ASSERT_TRUE(r.problem);
        EXPECT_EQ(r.settings.fontName, "MesloLGS NF");
        EXPECT_EQ(r.settings.cursorStyle, vt::CursorShape::SteadyBlock);
        EXPECT_EQ(r.settings.telemetryInstallID, kNewID); // the defaults, settled afresh
    }
}

TEST(ConfigLoad, LegacyRowFlagsMigrateOnlyWithoutALayout) {
    // Only one of the five legacy flags is stored. The others are unset and count as shown, which
    // is why branch remains visible and the result equals migrating() with four empty arguments.
    auto r = loadConfig(fileWith(withKey(settledFile(), "showModel", false)), context());
    EXPECT_FALSE(r.settings.rowLayout.showsInLines(RowToken::model));
    EXPECT_TRUE(r.settings.rowLayout.showsInLines(RowToken::branch));
    EXPECT_EQ(r.settings.rowLayout, RowLayout::migrating(false, {}, {}, {}, {}));
    EXPECT_FALSE(r.writeBack); // gained at the next save, not rewritten now
    json saved = json::parse(*encodeConfig(persistedConfig(r.settings)));
    EXPECT_EQ(saved["showModel"], false);
    EXPECT_EQ(RowLayout::fromJson(saved["rowLayout"]), r.settings.rowLayout);

    // With a stored layout the flags are ignored.
    json both = withKey(settledFile(), "showModel", false);
    both["rowLayout"] = RowLayout::defaultLayout().toJson();
    r = loadConfig(fileWith(both), context());
    EXPECT_EQ(r.settings.rowLayout, RowLayout::defaultLayout());
}

TEST(ConfigLoad, ShellAndFolderFallBackOnlyWhenNotStored) {
    struct Case { json shell, dir; std::string wantShell, wantDir; };
    const Case cases[] = {
        {"/bin/fish", "/srv", "/bin/fish", "/srv"},
        {"", "", "/bin/fallback-sh", "/home/tester"},
        {nullptr, nullptr, "/bin/fallback-sh", "/home/tester"},
    };
    for (const Case& c : cases) {
        json j = settledFile();
        // A nullptr case puts JSON null in the file, which decodes as absent, so the value has to
        // come from the context.
        j["defaultShell"] = c.shell;
        j["defaultDirectory"] = c.dir;
        auto r = loadConfig(fileWith(j), context());
        EXPECT_EQ(r.settings.defaultShell, c.wantShell);
        EXPECT_EQ(r.settings.defaultDirectory, c.wantDir);
    }
}

TEST(InstallID, RenewedOncePerUtcDay) {
    int made = 0;
    // The number in the id counts the calls. ID-2 further down proves that the same-day call in
    // between did not make an id that was then thrown away.
    auto ids = [&made] { return "ID-" + std::to_string(++made); };
    AppSettings s;
    s.telemetryEnabled = true;
    s.telemetryInstallID = "OLD";
    s.telemetryInstallIDDay = "2026-12-11";

    // True means the settings were changed and need saving; false means they were left as they
    // were.
    EXPECT_TRUE(renewInstallID(s, "2026-12-12", false, ids));
    EXPECT_EQ(s.telemetryInstallID, "ID-1");
    EXPECT_EQ(s.telemetryInstallIDDay, "2026-12-12");
    EXPECT_FALSE(renewInstallID(s, "2026-12-12", false, ids));
    EXPECT_EQ(s.telemetryInstallID, "ID-1");

    s.telemetryInstallIDDay.reset(); // an id without a day is renewed too
    EXPECT_TRUE(renewInstallID(s, "2026-12-12", false, ids));
    EXPECT_EQ(s.telemetryInstallID, "ID-2");

    // Works on a copy so that the steps after it continue from s. The date passed is a later day,
    // so without the opt-out this id would be renewed.
    AppSettings optedOut = s; // the opt-out leaves everything as it is
    EXPECT_FALSE(renewInstallID(optedOut, "2027-01-01", true, ids));
    EXPECT_EQ(optedOut, s);

    // With telemetry off the id and day are cleared even on the day they were made. The first call
    // reports that change; the last finds nothing left to clear and returns false, even on a new
    // day.
    s.telemetryEnabled = false;
    EXPECT_TRUE(renewInstallID(s, "2026-12-12", false, ids));
    EXPECT_FALSE(s.telemetryInstallID);
    EXPECT_FALSE(s.telemetryInstallIDDay);
    EXPECT_FALSE(renewInstallID(s, "2026-12-13", false, ids));
}

TEST(InstallID, IsAUuid) {
    const std::string id = newInstallID();
    // Has to be an ASSERT, because the next line dereferences the parse result. Comparing the text
    // again shows that the id already has the spelling Uuid itself produces, letter case included.
    ASSERT_TRUE(Uuid::parse(id));
    EXPECT_EQ(Uuid::parse(id)->toString(), id);
}
