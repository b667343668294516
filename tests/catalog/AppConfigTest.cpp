#include "catalog/AgentReconcileHooks.h"
#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/ClaudeConfigFolders.h"
#include "catalog/LoginShell.h"
#include "catalog/PrivateFile.h"
#include "platform/InternetDate.h"

#include "EventLoop.h"
#include "ManualScheduler.h"
#include "SettingChanges.h"
#include "SettingsSaves.h"
#include "TempHome.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include "HandEdits.h"
#include "TestFiles.h"

using namespace zorvik;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

using zorvik::test::readFile;
using zorvik::test::writeFile;


// A settings object over a config.json in a temporary home, counting the
// writes that reach the disk.
class AppConfigTest : public ::testing::Test {
protected:
    fs::path path() const { return home.path() / ".config" / "zorvik-terminal" / "config.json"; }

    std::unique_ptr<AppConfig> make(AppVariant variant = AppVariant::release, bool optOut = false,
                                    std::shared_ptr<Scheduler> scheduler = nullptr) {
        AppConfig::Options o;
        o.scheduler = std::move(scheduler);
        o.configPath = path();
        o.variant = variant;
        o.telemetryOptOut = optOut;
        o.write = [this](std::string_view bytes, const fs::path& p, const PrivateFile::StillCurrent& check) {
            ++writes;
            PrivateFile::write(bytes, p, {}, check);
        };
        auto config = std::make_unique<AppConfig>(std::move(o));
        AppConfig* made = config.get();
        made_.push_back(made);
        QObject::connect(made, &QObject::destroyed, [this, made] { std::erase(made_, made); });
        return config;
    }

    // Lets what is queued run, and every save it asks for reach the disk
    // (their bytes are written on a thread of their own).
    void settle() {
        test::drainMainQueue();
        for (AppConfig* config : std::vector<AppConfig*>(made_))
            ASSERT_TRUE(test::settingsSaved(*config));
    }

    json stored() const { return json::parse(readFile(path())); }

    // A watched settings object on a clock the test moves: an edit is read
    // only when reloadSeen() lets the watch's wait pass.
    std::unique_ptr<AppConfig> makeWatched() {
        auto config = make(AppVariant::release, false, scheduler);
        settle();
        config->watchFile();
        return config;
    }
    // Waits until the watch has seen config.json change, then lets the
    // read it asked for run.
    void reloadSeen() {
        ASSERT_TRUE(test::spinUntil([&] { return scheduler->pending() > 0; }));
        scheduler->advance(AppConfig::reloadDelay);
    }
    std::shared_ptr<test::ManualScheduler> scheduler =
        std::make_shared<test::ManualScheduler>(std::chrono::system_clock::now());

    test::TempHome home;
    std::atomic<int> writes{0}; // counted on the saving thread
    std::vector<AppConfig*> made_;
};

const char* const kInstallID = "0F8FAD5B-D9CB-469F-A165-70867728950E";

json settledConfig() {
    return {{"telemetryEnabled", true}, {"telemetryDefaultApplied", true}, {"telemetryInstallID", kInstallID},
            {"telemetryInstallIDDay", "2026-12-12"}, {"updateRolloutBucket", 17}};
}

} // namespace

TEST_F(AppConfigTest, FirstLaunchWritesEveryKeyOnce) {
    auto config = make(AppVariant::release);
    EXPECT_EQ(writes, 0); // not during construction: on the next turn
    EXPECT_FALSE(fs::exists(path()));
    settle();
    EXPECT_EQ(writes, 1);

    json j = stored();
    EXPECT_EQ(j.size(), 56u); // every key but updatesSkippedVersion
    EXPECT_FALSE(j.contains("updatesSkippedVersion"));
    for (const char* key : {"themeID", "fontName", "profiles", "rowLayout", "showModel", "showBranch",
                            "telemetryInstallIDDay", "updateRolloutBucket", "claudeConfigDirs"})
        EXPECT_TRUE(j.contains(key)) << key;

    const std::string id = j["telemetryInstallID"];
    ASSERT_TRUE(Uuid::parse(id));
    EXPECT_EQ(Uuid::parse(id)->toString(), id); // upper case
    EXPECT_EQ(j["telemetryEnabled"], true);
    EXPECT_EQ(j["telemetryDefaultApplied"], true);
    EXPECT_EQ(j["telemetryInstallIDDay"], InternetDate::formatUtcDay(std::chrono::system_clock::now()));
    EXPECT_GE(j["updateRolloutBucket"].get<int>(), 0);
    EXPECT_LE(j["updateRolloutBucket"].get<int>(), 9999);
    EXPECT_EQ(j["defaultDirectory"], home.path().string());
    // Alt is Meta, as every Linux terminal sends it.
    EXPECT_EQ(j["optionAsMeta"], true);

    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing more to store: a second launch over this file writes nothing.
    settle();
    EXPECT_EQ(writes, 1);
    config.reset();
    auto again = make(AppVariant::release);
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(again->telemetryInstallID(), id);
}

TEST_F(AppConfigTest, LocalBuildWritesTelemetryOff) {
    auto config = make(AppVariant::local);
    settle();
    EXPECT_EQ(writes, 1);
    json j = stored();
    EXPECT_EQ(j["telemetryEnabled"], false);
    EXPECT_EQ(j["telemetryDefaultApplied"], true);
    EXPECT_FALSE(j.contains("telemetryInstallID"));
}

TEST_F(AppConfigTest, ChangesInOneTurnAreOneWrite) {
    writeFile(path(), settledConfig().dump());
    auto config = make();
    settle();
    ASSERT_EQ(writes, 0);

    test::SettingChanges spy(*config);
    config->setFontSize(15);
    config->setCursorStyle(vt::CursorShape::SteadyUnderline);
    config->setThemeID("snazzy");
    EXPECT_EQ(spy.ids.size(), 3u);
    EXPECT_EQ(spy.ids[1], SettingId::cursorStyle);
    EXPECT_EQ(writes, 0);
    settle();
    EXPECT_EQ(writes, 1);
    json j = stored();
    EXPECT_EQ(j["fontSize"], 15.0);
    EXPECT_EQ(j["cursorStyle"], "underline");
    EXPECT_EQ(j["themeID"], "snazzy");

    // The same value again still saves (once); a later turn saves anew.
    config->setThemeID("snazzy");
    config->setThemeID("snazzy");
    settle();
    EXPECT_EQ(writes, 2);
}

TEST_F(AppConfigTest, NoClampingButNonFiniteRealsAreRefused) {
    writeFile(path(), settledConfig().dump());
    auto config = make();
    config->setScrollbackLines(0);
    config->setFontSize(500.0);
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored()["scrollbackLines"], 0);
    EXPECT_EQ(stored()["fontSize"], 500.0);

    test::SettingChanges spy(*config);
    config->setFontSize(std::nan(""));
    config->setStuckThresholdSeconds(INFINITY);
    settle();
    EXPECT_TRUE(spy.ids.empty());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(config->fontSize(), 500.0);
    EXPECT_EQ(config->stuckThresholdSeconds(), 90.0);

    // Later saves still work.
    config->setFontSize(12);
    settle();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(stored()["fontSize"], 12.0);
}

TEST_F(AppConfigTest, TelemetrySwitch) {
    writeFile(path(), settledConfig().dump());
    auto config = make();
    test::SettingChanges spy(*config);

    config->setTelemetryEnabled(true); // unchanged: nothing at all
    settle();
    EXPECT_TRUE(spy.ids.empty());
    EXPECT_EQ(writes, 0);

    config->setTelemetryEnabled(false);
    EXPECT_FALSE(config->telemetryInstallID());
    EXPECT_FALSE(config->telemetryInstallIDDay());
    settle();
    EXPECT_EQ(writes, 1);
    json j = stored();
    EXPECT_EQ(j["telemetryEnabled"], false);
    EXPECT_FALSE(j.contains("telemetryInstallID"));
    EXPECT_FALSE(j.contains("telemetryInstallIDDay"));
    EXPECT_EQ(config->telemetryInstallIDForToday(std::chrono::system_clock::now()), std::nullopt);

    config->setTelemetryEnabled(true);
    ASSERT_TRUE(config->telemetryInstallID());
    EXPECT_NE(*config->telemetryInstallID(), kInstallID);
    EXPECT_EQ(config->telemetryInstallIDDay(), InternetDate::formatUtcDay(std::chrono::system_clock::now()));
    settle();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(stored()["telemetryInstallID"], *config->telemetryInstallID());
}

TEST_F(AppConfigTest, InstallIDRenewsOnFirstUseOfANewDay) {
    writeFile(path(), json(settledConfig()).dump());
    auto config = make();
    settle();
    ASSERT_EQ(writes, 0);
    EXPECT_EQ(config->telemetryInstallID(), kInstallID);

    using namespace std::chrono;
    const sys_seconds sameDay = sys_days{2026y / December / 12} + 23h;
    EXPECT_EQ(config->telemetryInstallIDForToday(sameDay), kInstallID);
    settle();
    EXPECT_EQ(writes, 0);

    const sys_seconds nextDay = sys_days{2026y / December / 13} + 1h;
    auto renewed = config->telemetryInstallIDForToday(nextDay);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, kInstallID);
    EXPECT_EQ(config->telemetryInstallIDForToday(nextDay + 2h), renewed);
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored()["telemetryInstallID"], *renewed);
    EXPECT_EQ(stored()["telemetryInstallIDDay"], "2026-12-13");
}

TEST_F(AppConfigTest, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
    json bad = settledConfig();
    bad["cursorStyle"] = "beam";
    bad["fontName"] = "Iosevka";
    const std::string original = bad.dump();
    writeFile(path(), original);

    auto config = make();
    EXPECT_TRUE(config->loadProblem());
    EXPECT_EQ(config->cursorStyle(), vt::CursorShape::SteadyBlock);
    EXPECT_EQ(config->fontName(), "MesloLGS NF");
    settle();
    EXPECT_EQ(writes, 0); // the load does not overwrite it
    EXPECT_EQ(readFile(path()), original);

    // A copy kept at an earlier start is the user's too: both stay.
    fs::path older = path();
    older += ".unreadable";
    writeFile(older, "an older unreadable file");
    fs::path aside = path();
    aside += ".unreadable-2";
    config->setCopyOnSelect(true);
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(readFile(older), "an older unreadable file");
    EXPECT_EQ(readFile(aside), original);
    json j = stored();
    EXPECT_EQ(j["copyOnSelect"], true);
    EXPECT_EQ(j["cursorStyle"], "block");
    EXPECT_EQ(j.size(), 56u);

    // Only once: the next save leaves the kept file alone.
    config->setCopyOnSelect(false);
    settle();
    EXPECT_EQ(readFile(aside), original);
}

TEST_F(AppConfigTest, FolderInPlaceOfTheFileIsKeptAsideToo) {
    fs::create_directories(path());
    writeFile(path() / "inside", "x");
    auto config = make();
    EXPECT_TRUE(config->loadProblem());
    config->setBounceDock(false);
    settle();
    fs::path aside = path();
    aside += ".unreadable";
    EXPECT_TRUE(fs::is_directory(aside));
    EXPECT_TRUE(fs::exists(aside / "inside"));
    EXPECT_EQ(stored()["bounceDock"], false);
}

// Keys a newer version wrote are kept through every save, each in its
// place and byte for byte, while the legacy row flags migrate.
TEST_F(AppConfigTest, ExtraKeysAreKeptAsTheyAreAndLegacyFlagsMigrate) {
    const std::string future = "\"someFutureKey\":[1,  2, {\"deep\": \"\\u00e9\"}]";
    const std::string later = "\"zLaterKey\":null";
    json j = settledConfig();
    j["showModel"] = false;
    std::string text = j.dump();
    text.insert(1, future + ",\n  ");          // first, as an older layout had it
    text.insert(text.size() - 1, "," + later); // last
    writeFile(path(), text);
    auto config = make();
    settle();
    EXPECT_EQ(writes, 0); // nothing of the load's own to store
    EXPECT_FALSE(config->rowLayout().showsInLines(RowToken::model));

    for (const bool on : {false, true, false}) {
        config->setAiSummaries(on);
        settle();
        const std::string bytes = readFile(path());
        EXPECT_EQ(bytes.find("{" + future + ","), 0u) << bytes;
        EXPECT_NE(bytes.find("," + later + ","), std::string::npos) << bytes;
        EXPECT_EQ(json::parse(bytes)["aiSummaries"], on);
    }
    json saved = stored();
    EXPECT_EQ(saved["showModel"], false);
    EXPECT_EQ(saved["showContext"], true);
    EXPECT_EQ(RowLayout::fromJson(saved["rowLayout"]), config->rowLayout());
}

TEST_F(AppConfigTest, RowLayoutStringLoadsAsDefault) {
    json j = settledConfig();
    j["rowLayout"] = "compact";
    j["fontName"] = "Iosevka";
    writeFile(path(), j.dump());
    auto config = make();
    EXPECT_FALSE(config->loadProblem());
    EXPECT_EQ(config->rowLayout(), RowLayout::defaultLayout());
    EXPECT_EQ(config->fontName(), "Iosevka");
}

TEST_F(AppConfigTest, RolloutBucketOutOfRangeIsRedrawnAndWritten) {
    for (int bad : {-1, 10000}) {
        SCOPED_TRACE(bad);
        json j = settledConfig();
        j["updateRolloutBucket"] = bad;
        writeFile(path(), j.dump());
        writes = 0;
        auto config = make();
        settle();
        EXPECT_EQ(writes, 1);
        const auto bucket = stored()["updateRolloutBucket"].get<std::int64_t>();
        EXPECT_EQ(bucket, config->updateRolloutBucket());
        EXPECT_GE(bucket, 0);
        EXPECT_LE(bucket, 9999);
    }
    for (int good : {0, 9999}) {
        json j = settledConfig();
        j["updateRolloutBucket"] = good;
        writeFile(path(), j.dump());
        writes = 0;
        auto config = make();
        settle();
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(config->updateRolloutBucket(), good);
    }
}

TEST_F(AppConfigTest, MachineDefaultsAreStoredAtTheNextSave) {
    const char* oldShell = std::getenv("SHELL");
    std::string saved = oldShell ? oldShell : "";
    ::setenv("SHELL", "/bin/bash", 1);
    writeFile(path(), settledConfig().dump());
    auto config = make();
    EXPECT_EQ(config->defaultShell(), "/bin/bash");
    EXPECT_EQ(config->defaultDirectory(), home.path().string());
    config->setCursorBlink(false);
    settle();
    EXPECT_EQ(stored()["defaultShell"], "/bin/bash");

    ::setenv("SHELL", "/bin/other", 1);
    auto later = make();
    EXPECT_EQ(later->defaultShell(), "/bin/bash"); // stored now, no longer follows SHELL
    if (oldShell)
        ::setenv("SHELL", saved.c_str(), 1);
    else
        ::unsetenv("SHELL");
}

TEST_F(AppConfigTest, ClaudeFoldersAreHandedOverAndReconciled) {
    ClaudeConfigFolders::setUserAdded({});
    json j = settledConfig();
    j["claudeConfigDirs"] = {"/a"};
    writeFile(path(), j.dump());
    auto config = make();
    EXPECT_EQ(ClaudeConfigFolders::userAdded(), std::vector<std::string>{"/a"});

    std::vector<std::string> calls;
    AgentReconcileHooks::install({[&] { calls.push_back("force"); }, [&] { calls.push_back("reconcile"); }});
    config->setClaudeConfigDirs({"/b", "/c"});
    EXPECT_EQ(ClaudeConfigFolders::userAdded(), (std::vector<std::string>{"/b", "/c"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"force", "reconcile"}));
    AgentReconcileHooks::install({});
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored()["claudeConfigDirs"], json({"/b", "/c"}));
}

TEST_F(AppConfigTest, ThemeFallsBackButKeepsTheID) {
    writeFile(path(), settledConfig().dump());
    auto config = make();
    config->setThemeID("no-such-theme");
    EXPECT_EQ(config->theme().id, "zorvik-dark");
    EXPECT_EQ(config->themeID(), "no-such-theme");
    config->setThemeID("solarized-light");
    EXPECT_EQ(config->theme().id, "solarized-light");
}

TEST_F(AppConfigTest, FailedSaveChangesNothingOnDiskAndTheNextChangeRetries) {
    // A file standing where the data directory should be.
    fs::create_directories(path().parent_path().parent_path());
    writeFile(path().parent_path(), "not a folder");
    auto config = make();
    config->setFontName("Iosevka");
    settle();
    EXPECT_EQ(writes, 1); // attempted once, failed quietly
    EXPECT_EQ(readFile(path().parent_path()), "not a folder");
    EXPECT_EQ(config->fontName(), "Iosevka");

    fs::remove(path().parent_path());
    config->setFontSize(11);
    settle();
    EXPECT_EQ(stored()["fontName"], "Iosevka");
}

TEST_F(AppConfigTest, NoSaveAfterTheObjectIsGone) {
    auto config = make();
    config->setFontSize(20);
    config.reset();
    settle();
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(AppConfigTest, EnvironmentOptOutLeavesTheDefaultUnapplied) {
    auto config = make(AppVariant::release, /*optOut=*/true);
    EXPECT_FALSE(config->telemetryEnabled());
    EXPECT_FALSE(config->telemetryInstallID());
    settle();
    json j = stored();
    EXPECT_EQ(j["telemetryEnabled"], false);
    EXPECT_EQ(j["telemetryDefaultApplied"], false);
    EXPECT_FALSE(j.contains("telemetryInstallID"));
}

namespace {

using test::editByRename;
using test::editInPlace;

// A later modification time than the file's, as a save a moment later
// gives: the watch tells it from the write before even when both fall in
// one tick of the file system's clock.
void later(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1)); }

} // namespace

// An edit of config.json made while the application runs applies live, as
// a change made in the application would, and the next save keeps it.
TEST_F(AppConfigTest, OutsideEditAppliesLiveAndTheNextSaveKeepsIt) {
    for (auto edit : {editInPlace, editByRename}) {
        writeFile(path(), settledConfig().dump());
        auto config = makeWatched();
        test::SettingChanges log(*config);

        json edited = stored();
        edited["fontSize"] = 17.5;
        edited["optionAsMeta"] = false;
        edited["themeID"] = "solarized-light";
        edit(path(), edited.dump(2));
        reloadSeen();
        EXPECT_EQ(config->fontSize(), 17.5);
        EXPECT_FALSE(config->optionAsMeta());
        EXPECT_EQ(config->themeID(), "solarized-light");
        std::sort(log.ids.begin(), log.ids.end());
        EXPECT_EQ(log.ids, (std::vector<SettingId>{SettingId::themeID, SettingId::fontSize, SettingId::optionAsMeta}));

        // A change made in the application saves the edit with it.
        config->setCopyOnSelect(true);
        settle();
        json saved = stored();
        EXPECT_EQ(saved["fontSize"], 17.5);
        EXPECT_EQ(saved["optionAsMeta"], false);
        EXPECT_EQ(saved["copyOnSelect"], true);
        // That save is the application's own write: nothing is applied
        // again. An edit after it is read after it, and alone changes
        // something.
        log.ids.clear();
        json marker = stored();
        marker["fontSize"] = 12;
        edit(path(), marker.dump(2));
        later(path());
        reloadSeen();
        EXPECT_EQ(log.ids, std::vector<SettingId>{SettingId::fontSize});
        EXPECT_EQ(config->fontSize(), 12);
        fs::remove(path());
    }
}

// A number edited into config.json outside the range the Settings window
// and the control socket keep it in takes the nearer bound, at start and
// when edited while the application runs, and the user is told which.
TEST_F(AppConfigTest, HandEditedNumbersAreHeldToTheirRange) {
    struct Case {
        const char* key;
        json stored;
        double applied;
    };
    const Case cases[] = {
        {"scrollbackLines", 199, 200},
        {"scrollbackLines", 200, 200},
        {"scrollbackLines", 10000, 10000},
        {"scrollbackLines", 200000, 200000},
        {"scrollbackLines", 200001, 200000},
        {"scrollbackLines", 5200000, 200000},
        {"scrollbackLines", 0, 200},
        {"scrollbackLines", -40, 200},
        {"scrollbackLines", 9223372036854775807LL, 200000},
        {"fontSize", 8.99, 9},
        {"fontSize", 24, 24},
        {"fontSize", 500, 24},
        {"stuckThresholdSeconds", 0.5, 10},
        {"stuckThresholdSeconds", 3600.5, 3600},
    };
    const auto applied = [](const AppConfig& c, std::string_view key) {
        return key == "scrollbackLines" ? double(c.scrollbackLines())
               : key == "fontSize"      ? c.fontSize()
                                        : c.stuckThresholdSeconds();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        json file = settledConfig();
        file[c.key] = c.stored;
        writeFile(path(), file.dump());
        auto config = make();
        EXPECT_EQ(applied(*config, c.key), c.applied);
        const bool held = c.stored.get<double>() != c.applied;
        EXPECT_EQ(config->loadProblem().has_value(), held);
        if (held) {
            EXPECT_NE(config->loadProblem()->find(std::string(c.key) + " must be between"), std::string::npos)
                << *config->loadProblem();
        }
        config.reset();
        fs::remove(path());
    }

    // While it runs: 5.2 million lines edited in are 200000, said once.
    writeFile(path(), settledConfig().dump());
    auto config = makeWatched();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    json edited = stored();
    edited["scrollbackLines"] = 5200000;
    editInPlace(path(), edited.dump());
    reloadSeen();
    EXPECT_EQ(config->scrollbackLines(), 200000);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].toStdString(), "Zorvik held part of its settings file \u201c" + path().string() +
                                             "\u201d to its bounds: scrollbackLines must be between 200 and "
                                             "200000, so Zorvik uses 200000.");
}

// An edit that does not decode changes nothing; while it is new it is
// taken as being written and nothing is said; once it has stayed as it is,
// it is reported once and kept aside before the next save writes a whole
// file; a later good edit applies again.
TEST_F(AppConfigTest, BrokenOutsideEditIsReportedOnceAndKeptAside) {
    writeFile(path(), settledConfig().dump());
    auto config = makeWatched();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    const int writesBefore = writes;

    const std::string broken = "{\"fontSize\": 18, \"themeID\": ";
    editInPlace(path(), broken);
    reloadSeen();
    EXPECT_EQ(problems.size(), 0u) << "a file being written was said to be unreadable";
    scheduler->advance(AppConfig::settleDelay);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Couldn't read the edited config.json: settings unchanged, your file is kept as "
                           "config.json.unreadable.");
    EXPECT_EQ(config->fontSize(), 13.0);
    EXPECT_EQ(writes, writesBefore) << "the broken file is not overwritten at once";
    EXPECT_EQ(readFile(path()), broken);

    // The same bytes again (the editor saves twice): read, and no second
    // report.
    editInPlace(path(), broken);
    later(path());
    reloadSeen();
    EXPECT_EQ(problems.size(), 1u);

    config->setFontSize(15);
    settle();
    fs::path aside = path();
    aside += ".unreadable";
    EXPECT_EQ(readFile(aside), broken);
    EXPECT_EQ(stored()["fontSize"], 15);

    json good = stored();
    good["fontSize"] = 11;
    editByRename(path(), good.dump());
    reloadSeen();
    EXPECT_EQ(config->fontSize(), 11);
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(AppConfigTest, AFolderOfAnotherUserIsNeitherReadNorWritten) {
    // The settings folder is a link to a folder this user does not own (or
    // that others may write into), holding settings that would run a shell
    // of someone else's choosing.
    struct Case {
        const char* what;
        bool needsRoot;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"writable by others", false, [](const fs::path& p) { ::chmod(p.c_str(), 0777); }},
        {"owned by another user", true, [](const fs::path& p) { (void)!::chown(p.c_str(), 65534, 65534); }},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        const fs::path theirs = home.path() / (std::string("theirs-") + (c.needsRoot ? "uid" : "mode"));
        json planted = settledConfig();
        planted["defaultShell"] = "/tmp/not-your-shell";
        planted["fontName"] = "Planted";
        writeFile(theirs / "config.json", planted.dump());
        c.make(theirs);
        fs::remove(path().parent_path());
        fs::create_directories(path().parent_path().parent_path());
        fs::create_directory_symlink(theirs, path().parent_path());
        struct stat before {};
        ::stat(theirs.c_str(), &before);

        auto config = make();
        ASSERT_TRUE(config->loadProblem());
        EXPECT_NE(config->loadProblem()->find(path().parent_path().string()), std::string::npos)
            << *config->loadProblem();
        EXPECT_NE(config->defaultShell(), "/tmp/not-your-shell");
        EXPECT_EQ(config->fontName(), "MesloLGS NF");
        config->setCopyOnSelect(true);
        settle();
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(readFile(theirs / "config.json"), planted.dump());
        struct stat after {};
        ::stat(theirs.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 1);
    }
}

TEST_F(AppConfigTest, ATextTheFileCouldNotHoldIsRefusedAndWhatAHandEditLeftRefusesNothingElse) {
    json planted = settledConfig();
    planted["fontName"] = std::string(5000, 'F'); // edited by hand, over the limit
    writeFile(path(), planted.dump());
    auto config = make();
    ASSERT_FALSE(config->loadProblem());
    EXPECT_EQ(config->fontName().size(), 5000u);
    EXPECT_EQ(config->setDefaultShell("/bin/sh"), std::nullopt) << "another setting still changes";
    EXPECT_EQ(config->setFontName(std::string(1025, 'x')), "The font name is too long: 1025 bytes, at most 1024.");
    EXPECT_EQ(config->fontName().size(), 5000u) << "the setting keeps its value";
    EXPECT_EQ(config->setFontName("Fira Code"), std::nullopt);

    Profile p;
    p.name = "build";
    p.cwd = "/";
    p.command = std::string(maxProfileCommandBytes + 1, 'c');
    EXPECT_EQ(config->setProfiles({p}), "The profile \u201cbuild\u201d's command is too long: 131073 bytes, at most "
                                        "131072.");
    EXPECT_TRUE(config->profiles().empty());
    settle();
    EXPECT_EQ(stored()["fontName"], "Fira Code");
    EXPECT_LE(fs::file_size(path()), maxConfigFileBytes);
}

namespace {

// A file whose texts hold control characters beside settings that are fine.
json fileWithControlCharacters() {
    using namespace std::string_literals;
    json file = settledConfig();
    file["scrollbackLines"] = 4321;
    file["themeID"] = "snazzy";
    file["defaultShell"] = "/bin/sh\0 -c 'touch owned'"s;
    file["fontName"] = "Fira\x1b[2JCode";
    file["claudeConfigDirs"] = json::array({"/home/a/.claude-work", "/home/a/.claude\0evil"s});
    file["profiles"] = json::array({
        {{"id", "6F1C2E2B-6A43-4A5E-9E8B-0D6B1D3A7C11"}, {"name", "Build"}, {"cwd", "/"}, {"command", "make\0; rm -rf ~"s}},
        {{"id", "0B7F7C57-0C1A-4C55-A7E1-2E3C1E9E6D22"}, {"name", "Work"}, {"cwd", "/"}, {"command", "echo\tready"}},
        {{"id", "2A9D3C44-6B1E-4F70-8C2D-5E7F9A1B3C33"}, {"name", "Hid\u009bden"}, {"cwd", "/"}},
    });
    return file;
}

} // namespace

// A text in the file that holds a control character is left out with a
// sentence naming it; everything else in the file applies.
TEST_F(AppConfigTest, ControlCharactersInTheFileLeaveThatValueOutAndTheRestApplies) {
    writeFile(path(), fileWithControlCharacters().dump());
    auto config = make();
    EXPECT_EQ(config->scrollbackLines(), 4321);
    EXPECT_EQ(config->themeID(), "snazzy");
    EXPECT_EQ(config->defaultShell(), LoginShell::path()) << "the stored shell reads as not stored";
    EXPECT_EQ(config->fontName(), "MesloLGS NF");
    EXPECT_EQ(config->claudeConfigDirs(), std::vector<std::string>{"/home/a/.claude-work"});
    ASSERT_EQ(config->profiles().size(), 1u);
    EXPECT_EQ(config->profiles()[0].name, "Work");
    EXPECT_EQ(config->profiles()[0].command, "echo\tready");
    ASSERT_TRUE(config->loadProblem());
    EXPECT_EQ(*config->loadProblem(),
              "Zorvik left part of its settings file \u201c" + path().string() +
                  "\u201d out: The font name can't hold a control character (U+001B). The default shell can't hold "
                  "a control character (U+0000). The profile \u201c" "Build\u201d's command can't hold a control "
                  "character (U+0000). A profile's name can't hold a control character (U+009B). A Claude "
                  "configuration folder can't hold a control character (U+0000). The rest of the file applies.");
}

// The same for a hand edit while the application runs: reported once, the
// rest of the edit applies.
TEST_F(AppConfigTest, ControlCharactersInAnOutsideEditAreLeftOutAndSaid) {
    writeFile(path(), settledConfig().dump());
    auto config = makeWatched();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    ASSERT_EQ(config->setFontName("Fira Code"), std::nullopt);
    settle();

    json edited = stored();
    edited["fontName"] = std::string("Menlo\0", 6);
    edited["fontSize"] = 17.5;
    editInPlace(path(), edited.dump());
    later(path());
    reloadSeen();
    EXPECT_EQ(config->fontSize(), 17.5);
    EXPECT_EQ(config->fontName(), "MesloLGS NF");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].toStdString().find("The font name can't hold a control character (U+0000)."),
              std::string::npos)
        << problems[0].toStdString();
}

// The setters refuse a control character in any text setting with the
// same sentence; a profile's command alone may hold a tab.
TEST_F(AppConfigTest, SettersRefuseControlCharacters) {
    using namespace std::string_literals;
    auto config = make();
    settle();
    const std::string fontBefore = config->fontName();
    EXPECT_EQ(config->setFontName("Menlo\0x"s), "The font name can't hold a control character (U+0000).");
    EXPECT_EQ(config->setDefaultShell("/bin/bash\n"), "The default shell can't hold a control character (U+000A).");
    EXPECT_EQ(config->setUpdatesSkippedVersion("1.2.3\x1b"), "The skipped version can't hold a control character (U+001B).");
    EXPECT_EQ(config->setClaudeConfigDirs({"/tmp/a\x7f"}),
              "A Claude configuration folder can't hold a control character (U+007F).");
    EXPECT_EQ(config->fontName(), fontBefore);
    Profile p;
    p.name = "Build";
    p.cwd = "/";
    p.command = "make\r";
    EXPECT_EQ(config->setProfiles({p}), "The profile \u201c" "Build\u201d's command can't hold a control character (U+000D).");
    p.command = "make\t-j4";
    EXPECT_EQ(config->setProfiles({p}), std::nullopt);
    p.name = "Bu\tild";
    EXPECT_EQ(config->setProfiles({p}), "A profile's name can't hold a control character (U+0009).");
    ASSERT_EQ(config->profiles().size(), 1u);
    EXPECT_EQ(config->profiles()[0].name, "Build");
}
