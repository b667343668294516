// config.json as other programs leave it: edited by hand while a save is
// on its way, reached through a dotfile manager's link, or on a disk that
// is full. Real files in a temporary home, the real watch, a clock the test
// moves.
#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/PrivateFile.h"

#include "EventLoop.h"
#include "ManualScheduler.h"

#include <QTimer>
#include "TempHome.h"
#include "HandEdits.h"
#include "SettingsSaves.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorvik;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace ondisk {

using test::editByRename;
using test::editInPlace;
using test::readFile;
using test::writeFile;

json settled() {
    return {{"telemetryEnabled", false}, {"telemetryDefaultApplied", true}, {"updateRolloutBucket", 17},
            {"fontSize", 13}, {"themeID", "t000"}};
}


class AppConfigDiskTest : public ::testing::Test {
protected:
    fs::path folder() const { return home.path() / ".config" / "zorvik-terminal"; }
    fs::path path() const { return folder() / "config.json"; }

    // A watched settings object whose saves go through `write` (the real
    // atomic writer unless a test fails it).
    std::unique_ptr<AppConfig> make() {
        AppConfig::Options o;
        o.scheduler = scheduler;
        o.configPath = path();
        o.variant = AppVariant::local;
        o.write = [this](std::string_view bytes, const fs::path& p, const PrivateFile::StillCurrent& check) {
            ++writes;
            if (const int error = failWith)
                throw PrivateFileError("Zorvik could not write \u201c" + p.string() + "\u201d: " +
                                           std::strerror(error) + ".",
                                       error);
            PrivateFile::write(bytes, p,
                               p == path() ? PrivateFile::Mode{}
                                           : PrivateFile::Mode{.bits = 0600,
                                                               .keepExistingBits = true,
                                                               .underUmask = false,
                                                               .ownFolder = false},
                               [this, &check] {
                                   if (auto between = std::exchange(beforeRename, {}))
                                       between();
                                   const bool current = !check || check();
                                   if (auto checked = std::exchange(afterCheck, {}))
                                       checked();
                                   return current;
                               });
            if (auto renamed = std::exchange(afterRename, {}))
                renamed();
        };
        auto config = std::make_unique<AppConfig>(std::move(o));
        savesLand(*config);
        config->watchFile();
        return config;
    }
    // Lets what is queued run, and the save it asks for reach the disk.
    static void savesLand(const AppConfig& config) {
        test::drainMainQueue();
        ASSERT_TRUE(test::settingsSaved(config));
    }
    // Waits for the watch to ask for a read of config.json, then lets it run.
    void reloadSeen() {
        ASSERT_TRUE(test::spinUntil([&] { return scheduler->pending() > 0; }));
        scheduler->advance(AppConfig::reloadDelay);
    }
    json onDisk(const fs::path& p) const { return json::parse(readFile(p), nullptr, false); }

    std::shared_ptr<test::ManualScheduler> scheduler =
        std::make_shared<test::ManualScheduler>(std::chrono::system_clock::now());
    test::TempHome home;
    std::atomic<int> writes{0}; // the writer runs on the saving thread
    std::atomic<int> failWith{0};
    // Run once, on the saving thread, between the flush of the next save's
    // bytes and its rename (set before that save is asked for).
    std::function<void()> beforeRename;
    // The same, between the save's check of the file and its rename, and
    // once the rename has happened.
    std::function<void()> afterCheck;
    std::function<void()> afterRename;
};

std::string theme(int round) {
    char name[8];
    std::snprintf(name, sizeof name, "t%03d", round % 1000);
    return name;
}

} // namespace ondisk

using namespace ondisk;

// A hand edit that lands while a change made in the application waits for
// its save is read by that save: both reach the disk, in every round, in
// place or by rename. Before, the save wrote the old file back.
TEST_F(AppConfigDiskTest, ASaveRacingAHandEditKeepsBoth) {
    writeFile(path(), settled().dump());
    auto config = make();
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        config->setFontSize(20 + round % 7);     // saved on the next turn
        json edited = onDisk(path());            // the editor read the file before that save
        edited["themeID"] = theme(round);        // same length every round
        (round % 2 ? editInPlace : editByRename)(path(), edited.dump());
        savesLand(*config); // the save runs
        const json saved = onDisk(path());
        ASSERT_EQ(saved.value("themeID", ""), theme(round)) << "the edit was written over";
        ASSERT_EQ(saved.value("fontSize", 0.0), 20 + round % 7) << "the change made here was lost";
        EXPECT_EQ(config->themeID(), theme(round)) << "the save applied the edit it read";
    }
}

// An edit made just after the application's own save, of the same size and
// within the same tick of the file system's clock, is read; a change made
// here afterwards keeps it.
TEST_F(AppConfigDiskTest, AnEditRightAfterAnOwnSaveIsReadAndKept) {
    writeFile(path(), settled().dump());
    auto config = make();
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        config->setFontSize(30 + round % 2);
        savesLand(*config); // the own save
        json edited = onDisk(path());
        edited["themeID"] = theme(round);
        (round % 2 ? editInPlace : editByRename)(path(), edited.dump());
        reloadSeen();
        ASSERT_EQ(config->themeID(), theme(round)) << "the edit was missed";
        config->setCopyOnSelect(round % 2 == 0);
        savesLand(*config);
        ASSERT_EQ(onDisk(path()).value("themeID", ""), theme(round)) << "the next save wrote the old value back";
    }
}

// An edit that lands while the application's save is on its way (its
// bytes flushed beside the file, the rename next) is never reverted: the
// save finds the file changed, reads it, and writes again with both the
// edit and its own change, in every round, in place or by rename, and at
// quit too. Before, the rename went over the edit it had not read.
TEST_F(AppConfigDiskTest, AnEditLandingDuringASaveIsReadAndKept) {
    writeFile(path(), settled().dump());
    auto config = make();
    const auto landDuringTheSave = [&](int round) {
        json edited = onDisk(path()); // what the editor read, before the save
        edited["themeID"] = theme(round);
        const auto edit = round % 2 ? editInPlace : editByRename;
        beforeRename = [this, edit, bytes = edited.dump()] { edit(path(), bytes); };
    };
    for (int round = 1; round <= 100; ++round) {
        SCOPED_TRACE(round);
        config->setFontSize(20 + round % 7);
        landDuringTheSave(round);
        savesLand(*config);
        ASSERT_FALSE(beforeRename) << "the edit did not land during the save";
        const json saved = onDisk(path());
        ASSERT_EQ(saved.value("themeID", ""), theme(round)) << "the edit was written over";
        ASSERT_EQ(saved.value("fontSize", 0.0), 20 + round % 7) << "the change made here was lost";
        EXPECT_EQ(config->themeID(), theme(round)) << "the edit applies";
    }
    config->setFontSize(19);
    landDuringTheSave(101);
    EXPECT_EQ(config->saveBeforeQuit(), std::nullopt);
    EXPECT_FALSE(beforeRename);
    EXPECT_EQ(onDisk(path()).value("themeID", ""), theme(101)) << "the edit was written over at quit";
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 19);
}

namespace ondisk {

// The clock the file system stamps files with, as the settings read it.
std::chrono::system_clock::time_point fileSystemClock() {
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// When the file's status last changed, as the file system stamped it.
std::chrono::system_clock::time_point statusChangeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

// Turns until that clock has moved past `t`, so that what happens next is
// told apart from what happened before by it.
void pastTheTickOf(std::chrono::system_clock::time_point t) {
    ASSERT_TRUE(test::spinUntil([&] { return fileSystemClock() > t; }));
}

} // namespace ondisk

// The same setting changed here and in the file during one save: the
// newer change wins. An edit landing while the save is on its way, after
// the change made here, applies and is saved; a change made here after an
// edit the watch has not read yet is kept, and the user is told that it
// was kept over the file's. Six rounds of each, in place or by rename.
// Before, the change made here won every time and nothing was said.
TEST_F(AppConfigDiskTest, TheSameSettingChangedOnBothSidesKeepsTheNewerChange) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        const auto edit = round % 2 ? editInPlace : editByRename;
        // The file's edit is the newer one.
        config->setFontSize(20);
        const auto changedHere = fileSystemClock();
        json edited = onDisk(path());
        edited["fontSize"] = 10 + round;
        beforeRename = [this, edit, changedHere, bytes = edited.dump()] {
            while (fileSystemClock() <= changedHere) {
            }
            edit(path(), bytes);
        };
        savesLand(*config);
        ASSERT_FALSE(beforeRename) << "the edit did not land during the save";
        EXPECT_EQ(config->fontSize(), 10 + round) << "the newer edit was not applied";
        EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 10 + round) << "the newer edit was written over";
        EXPECT_TRUE(problems.empty());

        // The change made here is the newer one.
        edited = onDisk(path());
        edited["fontSize"] = 17;
        edit(path(), edited.dump());
        pastTheTickOf(statusChangeOf(path()));
        config->setFontSize(21);
        savesLand(*config);
        EXPECT_EQ(config->fontSize(), 21);
        EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 21) << "the newer change made here was lost";
        ASSERT_EQ(problems.size(), 1u) << "the user was not told which change was kept";
        EXPECT_EQ(problems.front().toStdString(),
                  "config.json and Zorvik both changed fontSize; Zorvik kept its own value, set after the file's.");
        problems.clear();
        reloadSeen(); // the watch's read of the edit finds the save's bytes
    }
}

// A program saving in place that opens (and truncates) config.json after a
// save has checked it and before the save's rename writes into the file
// the rename then replaces. Its edit is taken all the same: at once when
// it is whole, once its second piece lands, or, when it never decodes,
// kept beside the settings file as the text it was and said once. Before,
// the edit was gone with the file it was written into.
TEST_F(AppConfigDiskTest, AnEditWrittenInPlaceIntoTheFileASaveReplacesIsTaken) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    enum class Rest { none, later, never };
    int round = 0;
    for (const Rest rest : {Rest::none, Rest::later, Rest::never, Rest::none, Rest::later}) {
        SCOPED_TRACE(++round);
        config->setFontSize(20 + round % 3);
        json edited = onDisk(path());
        edited["themeID"] = theme(round);
        const std::string text = edited.dump();
        const std::size_t first = rest == Rest::none ? text.size() : text.size() / 2;
        int fd = -1;
        afterCheck = [&] { fd = ::open(path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); };
        afterRename = [&] { ASSERT_EQ(::write(fd, text.data(), first), ssize_t(first)); };
        savesLand(*config);
        ASSERT_FALSE(afterRename) << "the save did not replace the file";
        if (rest == Rest::later) {
            ASSERT_EQ(::write(fd, text.data() + first, text.size() - first), ssize_t(text.size() - first));
            scheduler->advance(AppConfig::reloadDelay);
        }
        ::close(fd);
        if (rest == Rest::never)
            scheduler->advance(AppConfig::settleDelay);
        savesLand(*config);
        const json saved = onDisk(path());
        EXPECT_EQ(saved.value("fontSize", 0.0), 20 + round % 3) << "the change made here was lost";
        if (rest == Rest::never) {
            EXPECT_EQ(config->themeID(), theme(round - 1));
            ASSERT_EQ(problems.size(), 1u);
            fs::path aside = path();
            aside += ".unreadable";
            EXPECT_EQ(readFile(aside), text.substr(0, first)) << "the edit's text was not kept";
            EXPECT_EQ(problems.front(), "Couldn't read the edited config.json: settings unchanged, your file is kept "
                                        "as config.json.unreadable.");
            problems.clear();
            continue;
        }
        EXPECT_EQ(config->themeID(), theme(round)) << "the edit written into the replaced file was lost";
        EXPECT_EQ(saved.value("themeID", ""), theme(round)) << "the edit is not on disk";
        EXPECT_TRUE(problems.empty());
    }
}

// A slow disk holds no one up: while a save waits on the disk, the main
// thread keeps turning (a heartbeat ticks) and a change made meanwhile
// applies at once; whoever waits for the save (a control reply) hears of
// it only once its bytes are on disk, and the change made meanwhile is
// saved after it. Before, the write and its flush ran on the main thread.
TEST_F(AppConfigDiskTest, ASlowDiskHoldsNeitherTheMainThreadNorTheWordThatItSaved) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    beforeRename = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    config->setFontSize(21);
    std::optional<std::optional<std::string>> told;
    config->flushPendingSave([&told](const std::optional<std::string>& notSaved) { told = notSaved; });
    std::future<void> writing = entered.get_future();
    ASSERT_TRUE(test::spinUntil([&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    int beats = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&beats] { ++beats; });
    heartbeat.start(5);
    EXPECT_TRUE(test::spinUntil([&] { return beats >= 20; })) << "the main thread stood still";
    EXPECT_FALSE(told) << "told before the bytes were on disk";
    EXPECT_TRUE(config->saving());
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 13.0);
    config->setCursorBlink(false);
    EXPECT_FALSE(config->cursorBlink()) << "a change waits for no disk";

    release.set_value();
    ASSERT_TRUE(test::spinUntil([&] { return told.has_value(); }));
    EXPECT_EQ(*told, std::nullopt);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 21.0) << "told before the bytes were on disk";
    savesLand(*config);
    EXPECT_EQ(onDisk(path()).value("cursorBlink", true), false) << "the change made meanwhile was not saved";
}

// A disk that does not answer at quit holds the last save only until the
// quit's bound: the quit then goes on, saying which settings did not reach
// the disk, and the object goes without waiting for the write it left.
// Before, the last save and the end waited for as long as the disk held.
TEST_F(AppConfigDiskTest, AtQuitADiskThatDoesNotAnswerIsWaitedForUntilTheBoundOnly) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    beforeRename = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    config->setFontSize(21);
    config->setCursorBlink(false);
    test::drainMainQueue();
    entered.get_future().wait();
    config->waitForDiskNoLaterThan(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    const std::optional<std::string> notSaved = config->saveBeforeQuit();
    ASSERT_TRUE(notSaved);
    EXPECT_EQ(*notSaved, "Zorvik could not save its settings (fontSize, cursorBlink): the disk did not answer.");
    config.reset();
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 13.0);
    release.set_value();
    // The write left to the disk lands once it answers.
    EXPECT_TRUE(test::spinUntil([&] { return onDisk(path()).value("fontSize", 0.0) == 21.0; }));
}

// An edit that does not decode and lands before a save is being written
// as far as the save can tell: the save leaves it in place and waits, and
// nothing is said. Once it has stayed as it is, it is kept aside by that
// save, said once, and the settings stay.
TEST_F(AppConfigDiskTest, ABrokenEditMetBySaveIsKeptAsideAndSaid) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    config->setFontSize(22);
    editInPlace(path(), "{\"themeID\": ");
    test::drainMainQueue();
    EXPECT_TRUE(config->saving()) << "the save did not wait for the file";
    EXPECT_EQ(readFile(path()), "{\"themeID\": ");
    EXPECT_TRUE(problems.empty()) << "a file being written was said to be unreadable";
    fs::path aside = path();
    aside += ".unreadable";
    EXPECT_FALSE(fs::exists(aside));
    scheduler->advance(AppConfig::settleDelay);
    savesLand(*config);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(readFile(aside), "{\"themeID\": ");
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 22);
    EXPECT_EQ(onDisk(path()).value("themeID", ""), "t000");
}

namespace ondisk {

// A dotfiles folder holding the real file, linked from the data folder.
struct Dotfiles {
    fs::path folder;
    fs::path file;
};

Dotfiles linkIntoDotfiles(const fs::path& home, const fs::path& link, const std::string& bytes) {
    Dotfiles d{home / "dotfiles" / "zorvik", home / "dotfiles" / "zorvik" / "config.json"};
    writeFile(d.file, bytes);
    ::chmod(d.file.c_str(), 0640);
    fs::create_directories(link.parent_path());
    ::chmod(link.parent_path().c_str(), 0700);
    fs::create_symlink("../../dotfiles/zorvik/config.json", link);
    return d;
}

} // namespace ondisk

// A linked config.json is read, edits through the link apply, and saves
// replace the file it leads to: the link stays a link.
TEST_F(AppConfigDiskTest, ALinkedFileIsReadWatchedAndSavedThroughTheLink) {
    json mine = settled();
    mine["fontName"] = "Dotfile Mono";
    const Dotfiles dot = linkIntoDotfiles(home.path(), path(), mine.dump());
    auto config = make();
    EXPECT_FALSE(config->loadProblem()) << *config->loadProblem();
    EXPECT_EQ(config->fontName(), "Dotfile Mono");

    config->setFontSize(19);
    savesLand(*config);
    EXPECT_TRUE(fs::is_symlink(path())) << "the link was replaced";
    EXPECT_EQ(onDisk(dot.file).value("fontSize", 0.0), 19);
    EXPECT_EQ(onDisk(dot.file).value("fontName", ""), "Dotfile Mono");
    EXPECT_EQ(test::permissionsOf(dot.file), 0640u) << "the user's file keeps its bits";
    EXPECT_FALSE(fs::exists(path().string() + ".unreadable"));

    // Edited where the dotfile manager keeps it, in place and by rename.
    for (auto edit : {editInPlace, editByRename}) {
        json edited = onDisk(dot.file);
        edited["themeID"] = edit == editInPlace ? "t-in-place" : "t-renamed";
        edit(dot.file, edited.dump());
        reloadSeen();
        EXPECT_EQ(config->themeID(), edited["themeID"].get<std::string>());
    }
    config->setCopyOnSelect(true);
    savesLand(*config);
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_EQ(onDisk(dot.file).value("themeID", ""), "t-renamed");
    EXPECT_EQ(onDisk(dot.file).value("copyOnSelect", false), true);
    // No temporary is left beside either.
    for (const fs::path& f : {dot.folder, folder()})
        for (const auto& entry : fs::directory_iterator(f))
            EXPECT_EQ(entry.path().filename().string().rfind(".config.json.", 0), std::string::npos)
                << entry.path();
}

// A link to a device, a FIFO or another user's file is refused with a
// sentence: the defaults apply, nothing is written, the link stays, and a
// change, which applies, is answered with why it is not saved.
TEST_F(AppConfigDiskTest, ALinkToADeviceAFifoOrAnotherUsersFileIsRefused) {
    struct Case {
        const char* what;
        const char* sentence;
        bool needsRoot;
        fs::path (*make)(const fs::path& home);
    };
    const Case cases[] = {
        {"a device", "which is not a regular file", false, [](const fs::path&) { return fs::path("/dev/null"); }},
        {"a FIFO", "which is not a regular file", false,
         [](const fs::path& h) {
             const fs::path f = h / "dotfiles" / "fifo";
             fs::create_directories(f.parent_path());
             ::mkfifo(f.c_str(), 0600);
             return f;
         }},
        {"another user's file", "which belongs to another user", true,
         [](const fs::path& h) {
             const fs::path f = h / "dotfiles" / "theirs.json";
             json planted = settled();
             planted["defaultShell"] = "/tmp/not-your-shell";
             writeFile(f, planted.dump());
             (void)!::chown(f.c_str(), 65534, 65534);
             return f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.what << ": giving a file to another user needs root\n";
            continue;
        }
        fs::remove_all(folder());
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
        const fs::path target = c.make(home.path());
        fs::create_symlink(target, path());
        const std::string before = fs::is_regular_file(target) ? readFile(target) : std::string();
        writes = 0;

        auto config = make();
        ASSERT_TRUE(config->loadProblem());
        EXPECT_NE(config->loadProblem()->find(c.sentence), std::string::npos) << *config->loadProblem();
        EXPECT_NE(config->loadProblem()->find(target.string()), std::string::npos) << *config->loadProblem();
        EXPECT_NE(config->defaultShell(), "/tmp/not-your-shell");
        std::vector<QString> said;
        QObject::connect(config.get(), &AppConfig::saveFailed, [&](const QString& s) { said.push_back(s); });
        config->setFontSize(21);
        // Never saved, so never acknowledged: the reply hears why.
        const auto notSaved = test::saveSettingsNow(*config);
        ASSERT_TRUE(notSaved);
        EXPECT_NE(notSaved->find(c.sentence), std::string::npos) << *notSaved;
        EXPECT_NE(notSaved->find("The change applies now but is not saved."), std::string::npos) << *notSaved;
        config->setCursorBlink(false);
        EXPECT_TRUE(test::saveSettingsNow(*config));
        EXPECT_EQ(said.size(), 1u) << "said once";
        EXPECT_EQ(config->fontSize(), 21) << "the change applies all the same";
        EXPECT_EQ(writes, 0);
        EXPECT_TRUE(fs::is_symlink(path()));
        EXPECT_EQ(fs::read_symlink(path()), target);
        if (fs::is_regular_file(target))
            EXPECT_EQ(readFile(target), before);
    }
}

// A save the disk refuses is said once, with the reason, and tried again
// until it lands; meanwhile the change stays in effect. A flush reports the
// failure to whoever waits on it (a control reply).
TEST_F(AppConfigDiskTest, AFailedSaveIsSaidOnceAndSavedWhenTheDiskAllows) {
    writeFile(path(), settled().dump());
    auto config = make();
    std::vector<QString> said;
    QObject::connect(config.get(), &AppConfig::saveFailed, [&](const QString& s) { said.push_back(s); });

    failWith = ENOSPC;
    config->setFontSize(25);
    const auto notSaved = test::saveSettingsNow(*config);
    ASSERT_TRUE(notSaved);
    EXPECT_NE(notSaved->find("No space left on device"), std::string::npos) << *notSaved;
    EXPECT_EQ(config->fontSize(), 25) << "the change stays in effect";
    config->setCursorBlink(false);
    EXPECT_TRUE(test::saveSettingsNow(*config));
    ASSERT_EQ(said.size(), 1u) << "said once per run of failures";
    EXPECT_EQ(said[0].toStdString(), *notSaved);
    EXPECT_EQ(test::saveSettingsNow(*config), std::nullopt) << "nothing asked: nothing to report";

    // The retry, while the disk is still full, says nothing new.
    const int tries = writes;
    scheduler->advance(AppConfig::saveRetryDelay);
    savesLand(*config);
    EXPECT_GT(writes, tries);
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 13) << "the old file is intact";

    // Space again: the next retry writes both changes without being asked.
    failWith = 0;
    scheduler->advance(AppConfig::saveRetryDelay);
    savesLand(*config);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 25);
    EXPECT_EQ(onDisk(path()).value("cursorBlink", true), false);
    EXPECT_FALSE(config->saveFailure());

    // A later failure is said again.
    failWith = EIO;
    config->setFontSize(26);
    EXPECT_TRUE(test::saveSettingsNow(*config));
    EXPECT_EQ(said.size(), 2u);

    // Quit writes what the retries could not, once the disk allows.
    failWith = 0;
    EXPECT_EQ(config->saveBeforeQuit(), std::nullopt);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 26);
}

// The same on a real full file system (root only: it mounts a small one).
TEST_F(AppConfigDiskTest, ARealFullDiskIsSaidAndTheSettingsCatchUp) {
    fs::create_directories(folder());
    if (::geteuid() != 0 || ::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder()};
    writeFile(path(), settled().dump());
    auto config = make();
    std::vector<QString> said;
    QObject::connect(config.get(), &AppConfig::saveFailed, [&](const QString& s) { said.push_back(s); });

    // Fill it to the last block.
    const fs::path filler = folder() / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    config->setFontSize(27);
    const auto notSaved = test::saveSettingsNow(*config);
    ASSERT_TRUE(notSaved);
    EXPECT_NE(notSaved->find("No space left on device"), std::string::npos) << *notSaved;
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 13);

    fs::remove(filler);
    scheduler->advance(AppConfig::saveRetryDelay);
    savesLand(*config);
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 27);
    EXPECT_FALSE(config->saveFailure());
}
