// config.json on the paths the running application takes: the real event
// loop's timers, the real watch on a real folder in a temporary home, and
// the real atomic writer. What a user does to the file (edits by hand at
// the pace people and editors make them, a link put in its place, a disk
// that stays full for a while) reaches the settings, and what is changed
// here reaches the file.
#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/PrivateFile.h"

#include "EventLoop.h"
#include "HandEdits.h"
#include "ProgramRuns.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorvik;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace live {

using test::editByRename;
using test::editInPlace;
using test::readFile;
using test::writeFile;
using Clock = std::chrono::steady_clock;

// A file the load takes as it is: nothing is written back at start-up.
json untouchedFile() {
    return {{"telemetryEnabled", false}, {"telemetryDefaultApplied", true}, {"updateRolloutBucket", 17},
            {"scrollbackLines", 1000}, {"fontSize", 13}};
}

class AppConfigLiveTest : public ::testing::Test {
public:
    fs::path folder() const { return home.path() / ".config" / "zorvik-terminal"; }
    fs::path path() const { return folder() / "config.json"; }

    // A watched settings object on the event loop's scheduler, saving
    // through `write` (the real writer when none is given).
    std::unique_ptr<AppConfig> make(AppConfig::Writer write = {}) {
        AppConfig::Options o;
        o.configPath = path();
        o.variant = AppVariant::local;
        o.write = std::move(write);
        auto config = std::make_unique<AppConfig>(std::move(o));
        config->watchFile();
        return config;
    }
    json onDisk(const fs::path& p) const { return json::parse(readFile(p), nullptr, false); }

    test::TempHome home;
};

// Turns the event loop until `at`: the pace of the edits, which is the
// test's input, not a wait for what it checks.
void turnUntil(Clock::time_point at) {
    test::spinUntil([&] { return Clock::now() >= at; }, 10000);
}

} // namespace live

using namespace live;

// A hundred edits at gaps from 20 ms (a burst the watch folds into one
// read) to 3 s, spread evenly over that range's orders of magnitude from a
// fixed seed, each in place or as a temporary file renamed over: every edit
// applies, by itself or with a later one of its burst. The application
// applies each well within a second; the test fails only past a ceiling a
// loaded machine never reaches, and says how many took longer than a
// second and the longest wait. Before, a read the watch had asked for was
// dropped by the ticket of the read before it, and edits waited for the
// application's next save.
TEST_F(AppConfigLiveTest, AHundredHandEditsAtRandomGapsEachApply) {
    writeFile(path(), untouchedFile().dump());
    auto config = make();
    constexpr int edits = 100;
    constexpr auto ceiling = 10s;
    std::vector<Clock::time_point> editedAt(edits), appliedAt(edits);
    std::vector<bool> read(edits); // applied by itself, not by a later edit of its burst
    int applied = -1; // the latest edit the settings hold
    QObject::connect(config.get(), &AppConfig::settingChanged, [&](SettingId id) {
        if (id != SettingId::scrollbackLines)
            return;
        const int edit = int(config->scrollbackLines()) - 1001;
        if (edit >= 0 && edit < edits)
            read[edit] = true;
        for (; applied < std::min(edit, edits - 1); ++applied)
            appliedAt[applied + 1] = Clock::now();
    });

    std::mt19937 random(96);
    std::uniform_real_distribution<double> magnitude(std::log(0.02), std::log(3.0));
    std::bernoulli_distribution renamed(0.5);
    Clock::time_point next = Clock::now();
    for (int i = 0; i < edits; ++i) {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::exp(magnitude(random))));
        turnUntil(next);
        json edited = untouchedFile();
        edited["scrollbackLines"] = 1001 + i;
        editedAt[i] = Clock::now();
        (renamed(random) ? editByRename : editInPlace)(path(), edited.dump());
        // An edit still waiting past the ceiling will not come: say which.
        for (int waiting = applied + 1; waiting < i; ++waiting)
            ASSERT_LT(Clock::now() - editedAt[waiting], ceiling) << "edit " << waiting << " was never applied";
    }
    ASSERT_TRUE(test::spinUntil([&] { return applied == edits - 1; },
                                int(std::chrono::milliseconds(ceiling).count())))
        << "applied up to edit " << applied;

    int withinASecond = 0;
    Clock::duration worst{}, worstRead{};
    for (int i = 0; i < edits; ++i) {
        const Clock::duration took = appliedAt[i] - editedAt[i];
        withinASecond += took <= 1s;
        worst = std::max(worst, took);
        if (read[i])
            worstRead = std::max(worstRead, took);
        EXPECT_LT(took, ceiling) << "edit " << i;
    }
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::cout << "[ FIGURE   ] " << withinASecond << " of " << edits << " hand edits applied within 1 s; longest "
              << ms(worst) << " ms (an edit folded into a later one of its burst), " << ms(worstRead)
              << " ms (an edit read by itself); " << std::count(read.begin(), read.end(), true)
              << " read by themselves\n";
    RecordProperty("appliedWithinASecond", withinASecond);
    RecordProperty("longestMs", int(ms(worst)));
    RecordProperty("longestReadByItselfMs", int(ms(worstRead)));
    EXPECT_EQ(onDisk(path()).value("scrollbackLines", 0), 1000 + edits) << "the last edit stays on disk";
}

// config.json replaced by a link to the user's own file while the
// application runs, as a dotfile manager takes it over: the file it leads
// to is read, its edits (in place and by rename) apply, and a change made
// here is saved into it with the link left a link. Pointed at a FIFO
// instead, the link is refused: nothing is read from it or written through
// it, and the change waits; led back to the user's file, the change is
// saved there. Before, no edit of the linked file was applied.
TEST_F(AppConfigLiveTest, AFileTurnedIntoALinkWhileRunningIsFollowed) {
    writeFile(path(), untouchedFile().dump());
    auto config = make();
    const fs::path dotfile = home.path() / "dotfiles" / "zorvik" / "config.json";
    json mine = untouchedFile();
    mine["scrollbackLines"] = 2000;
    writeFile(dotfile, mine.dump());
    // As `ln -sf` leaves it: a link made beside the file, renamed over it.
    const auto relink = [&](const fs::path& to) {
        const fs::path link = folder() / ".config.json.link";
        fs::create_symlink(to, link);
        fs::rename(link, path());
    };
    relink("../../dotfiles/zorvik/config.json");
    ASSERT_TRUE(test::spinUntil([&] { return config->scrollbackLines() == 2000; }, 30000))
        << "the linked file was not read";

    for (int edit = 1; edit <= 9; ++edit) {
        SCOPED_TRACE(edit);
        json edited = mine;
        edited["scrollbackLines"] = 2000 + edit;
        (edit % 2 ? editInPlace : editByRename)(dotfile, edited.dump());
        ASSERT_TRUE(test::spinUntil([&] { return config->scrollbackLines() == 2000 + edit; }, 30000));
    }
    config->setFontSize(17);
    ASSERT_TRUE(test::spinUntil([&] { return onDisk(dotfile).value("fontSize", 0.0) == 17.0; }, 30000));
    EXPECT_TRUE(fs::is_symlink(path())) << "the link was replaced";
    EXPECT_EQ(onDisk(dotfile).value("scrollbackLines", 0), 2009);

    const fs::path fifo = home.path() / "dotfiles" / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    relink(fifo);
    config->setFontSize(18);
    ASSERT_TRUE(test::spinUntil([&] { return config->saveFailure().has_value(); }, 30000));
    EXPECT_NE(config->saveFailure()->find("which is not a regular file"), std::string::npos) << *config->saveFailure();
    EXPECT_EQ(config->scrollbackLines(), 2009) << "the settings stay";
    EXPECT_EQ(fs::read_symlink(path()), fifo) << "the link stays";
    EXPECT_TRUE(S_ISFIFO(test::entryModeOf(fifo)));

    relink("../../dotfiles/zorvik/config.json");
    ASSERT_TRUE(test::spinUntil([&] { return onDisk(dotfile).value("fontSize", 0.0) == 18.0; },
                                int(std::chrono::milliseconds(AppConfig::saveRetryDelay).count()) + 30000))
        << "the change waiting for the refused link was not saved once the link led to a file again";
    EXPECT_TRUE(test::settingsSaved(*config));
    EXPECT_FALSE(config->saveFailure());
    EXPECT_TRUE(fs::is_symlink(path()));
}

namespace live {

// A small file system mounted over a folder for the life of the object:
// mounted() is false where that is not allowed (not root, no tmpfs), and
// nothing is left mounted after it.
struct SmallDisk {
    fs::path at;
    bool mounted = false;
    SmallDisk(fs::path folder, const char* options) : at(std::move(folder)) {
        fs::create_directories(at);
        mounted = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(at.c_str(), MNT_DETACH);
    }
    // Writes blocks until none is left.
    void fill() const {
        std::ofstream out(at / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    void makeRoom() const { fs::remove(at / "filler"); }
};

} // namespace live

// A disk that stays full past the first retry of a save, on the event
// loop's timers: the settings are saved by the first retry after there is
// room again, without another change. Before, the second retry was dropped
// by the ticket of the first, and nothing was saved until quit.
TEST_F(AppConfigLiveTest, ASaveRetriedPastAFullDiskLandsOnceThereIsRoom) {
    SmallDisk disk(folder(), "size=64k,mode=0700");
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a small file system needs root";
    writeFile(path(), untouchedFile().dump());
    auto ended = std::make_shared<std::atomic<int>>(0); // saves that reached the writer and ended
    auto config = make([ended](std::string_view bytes, const fs::path& p, const PrivateFile::StillCurrent& check) {
        struct Ended {
            std::atomic<int>& count;
            ~Ended() { ++count; }
        } end{*ended};
        PrivateFile::write(bytes, p, {}, check);
    });
    disk.fill();
    config->setFontSize(27);
    ASSERT_TRUE(test::spinUntil([&] { return config->saveFailure().has_value(); }, 30000));
    EXPECT_NE(config->saveFailure()->find("No space left on device"), std::string::npos) << *config->saveFailure();
    const int retryMs = int(std::chrono::milliseconds(AppConfig::saveRetryDelay).count());
    // Still full when the first retry runs.
    ASSERT_TRUE(test::spinUntil([&] { return *ended >= 2; }, retryMs + 30000)) << "no retry ran";
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 13.0) << "the old file is intact";

    const int triedBeforeRoom = *ended;
    disk.makeRoom();
    ASSERT_TRUE(test::spinUntil([&] { return onDisk(path()).value("fontSize", 0.0) == 27.0; }, retryMs + 30000))
        << "the settings were not saved once there was room";
    EXPECT_LE(*ended, triedBeforeRoom + 2) << "saved by the first retry after there was room (or the one under way)";
    EXPECT_TRUE(test::spinUntil([&] { return !config->saveFailure(); }, 30000));
}

namespace live {

// A program that saves config.json in place, as a shell's redirection,
// Python's open("w") or an editor writing its buffer in two pieces does:
// the file is truncated, then written. Its arguments: the whole text, the
// path, and the text's two halves.
struct InPlaceWriter {
    const char* name;
    std::string program;
    std::vector<std::string> argv; // before the texts and the path
};

std::vector<std::string> writerArgs(const InPlaceWriter& w, const std::string& text, const fs::path& p) {
    std::vector<std::string> argv = w.argv;
    const std::size_t half = text.size() / 2;
    argv.insert(argv.end(), {text, p.string(), text.substr(0, half), text.substr(half)});
    return argv;
}

// A hundred edits written in place by `writer`, each while the application
// saves back to back (a setting changed on every turn of its loop): every
// edit applies and is on disk once written, nothing is moved aside and
// nothing is said. Before, a save read the file between the truncation and
// the write, took the empty file for a broken one and moved it aside with
// the edit being written into it.
void inPlaceEditsRacingSavesAreNeverLost(AppConfigLiveTest& t, const InPlaceWriter& writer) {
    writeFile(t.path(), untouchedFile().dump());
    std::atomic<int> saves{0};
    auto config = t.make([&saves](std::string_view bytes, const fs::path& p, const PrivateFile::StillCurrent& check) {
        if (PrivateFile::write(bytes, p, {}, check))
            ++saves;
    });
    std::vector<QString> problems;
    QObject::connect(config.get(), &AppConfig::fileProblem, [&](const QString& s) { problems.push_back(s); });
    constexpr int edits = 100;
    int racing = 0; // saves that landed while a writer ran
    bool blink = true;
    for (int edit = 1; edit <= edits; ++edit) {
        SCOPED_TRACE(edit);
        json edited = json::parse(readFile(t.path()), nullptr, false);
        ASSERT_TRUE(edited.is_object()) << "the file was not whole between two edits";
        edited["scrollbackLines"] = 1000 + edit;
        std::atomic<bool> written{false};
        test::Ran ran;
        std::thread run([&] {
            ran = test::runToEnd(writer.program, writerArgs(writer, edited.dump(), t.path()));
            written = true;
        });
        const int before = saves;
        while (!written) {
            config->setCursorBlink(blink = !blink);
            test::spinUntil([&] { return written.load(); }, 2);
        }
        run.join();
        racing += saves - before;
        ASSERT_EQ(ran.status, 0) << ran.output;
        ASSERT_TRUE(test::spinUntil([&] { return config->scrollbackLines() == 1000 + edit && !config->saving(); },
                                    20000))
            << "the edit was lost: the settings hold " << config->scrollbackLines();
        ASSERT_EQ(t.onDisk(t.path()).value("scrollbackLines", 0), 1000 + edit) << "the edit was written over";
        for (const QString& problem : problems)
            ASSERT_FALSE(problem.contains("Couldn't read")) << problem.toStdString();
    }
    for (const auto& entry : fs::directory_iterator(t.folder()))
        EXPECT_EQ(entry.path().filename().string().find("config.json.unreadable"), std::string::npos)
            << entry.path() << " was moved aside";
    config->setCursorBlink(!blink);
    ASSERT_TRUE(test::settingsSaved(*config));
    EXPECT_EQ(t.onDisk(t.path()).value("cursorBlink", blink), !blink) << "the change made here last was lost";
    std::cout << "[ FIGURE   ] " << writer.name << ": " << edits << " edits written in place, " << racing
              << " saves landed while they were written, 0 lost\n";
    EXPECT_GE(racing, edits) << "the saves did not race the edits";
}

} // namespace live

TEST_F(AppConfigLiveTest, EditsByAShellRedirectionRacingSavesAreNeverLost) {
    inPlaceEditsRacingSavesAreNeverLost(*this, {"shell", "/bin/sh", {"sh", "-c", "printf %s \"$0\" > \"$1\""}});
}

TEST_F(AppConfigLiveTest, EditsByPythonsOpenForWritingRacingSavesAreNeverLost) {
    const char* python = "/usr/bin/python3";
    if (::access(python, X_OK) != 0)
        GTEST_SKIP() << "no " << python;
    inPlaceEditsRacingSavesAreNeverLost(
        *this, {"python", python, {"python3", "-c", "import sys\nwith open(sys.argv[2], 'w') as f: f.write(sys.argv[1])"}});
}

// The pause between the two pieces is the writer's own pace (an editor
// flushing its buffer twice), shorter than the wait for a file to settle.
TEST_F(AppConfigLiveTest, EditsWrittenInTwoPiecesWithAPauseRacingSavesAreNeverLost) {
    inPlaceEditsRacingSavesAreNeverLost(
        *this, {"two pieces", "/bin/sh", {"sh", "-c", "{ printf %s \"$2\"; sleep 0.2; printf %s \"$3\"; } > \"$1\""}});
}

// Settings objects made and ended over and over while another thread
// edits config.json without pause (in place, by rename, whole and broken),
// each ended at another moment of its life: with a save scheduled, on its
// way, waiting for the file to settle, or with the watch's read pending.
// Whatever the watch, the saving thread and the timers had asked for
// reaches no object that has ended (run under the address sanitizer, a
// late call fails the test), and the last one made still saves.
TEST_F(AppConfigLiveTest, SettingsObjectsEndedWhileTheFileChangesLeaveNothingBehind) {
    writeFile(path(), untouchedFile().dump());
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            json edited = untouchedFile();
            edited["scrollbackLines"] = 1000 + i % 500;
            const std::string text = i % 5 == 4 ? std::string("{\"scrollbackLines\": ") : edited.dump();
            (i % 2 ? editInPlace : editByRename)(path(), text);
        }
    });
    for (int life = 0; life < 60; ++life) {
        SCOPED_TRACE(life);
        auto config = make();
        config->setFontSize(10 + life % 10);
        // Ended after 0 to 11 turns of the loop.
        for (int turn = 0; turn < life % 12; ++turn)
            QCoreApplication::processEvents();
        config.reset();
    }
    stop = true;
    editor.join();
    // What was posted for the ended objects comes due now.
    test::drainMainQueue();
    writeFile(path(), untouchedFile().dump());
    auto config = make();
    config->setFontSize(19);
    ASSERT_TRUE(test::settingsSaved(*config));
    EXPECT_EQ(onDisk(path()).value("fontSize", 0.0), 19.0);
}
