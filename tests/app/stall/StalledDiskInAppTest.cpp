// The application on a disk that stops answering (a hung network mount, a
// dying USB stick): every flush its writers make is held in fsync
// (HeldDisk) while the test looks. A quit waits for the settings with the
// window still drawing and saying why, ends when the user quits anyway or
// when a signal's bound has passed, and logs what the disk did not take; a
// change asked for over the socket is answered as on a full disk instead
// of timing out, and lands once the disk answers again.
#include "EventLoop.h"
#include "HeldDisk.h"
#include "../QuietAppOptions.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "app/QuitAfterSaves.h"
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "catalog/UnsavedChange.h"
#include "control/ControlServer.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StateFile.h"
#include "models/StoreAssembly.h"
#include "ui/MainWindow.h"
#include "ui/WindowPrefs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Everything written to standard error (the log) from construction on, in
// a file; put back at the end.
class CapturedLog {
public:
    explicit CapturedLog(fs::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedLog() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    std::string text() const { return test::readFile(file_); }

private:
    fs::path file_;
    int saved_ = -1;
};

// Lets the disk go after `ceiling` if the test has not by then: code that
// waits for the disk with its event loop stopped then ends, and the test
// fails on what it finds instead of hanging.
class ReleaseAtTheLatest {
public:
    ReleaseAtTheLatest(test::HeldDisk& disk, std::chrono::seconds ceiling)
        : thread_([this, &disk, ceiling] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, ceiling, [this] { return done_; })) {
                  disk.release();
                  released_ = true;
              }
          }) {}
    ~ReleaseAtTheLatest() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

    // The ceiling passed and the disk was let go from here.
    bool released() const { return released_; }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// One request line and its reply line over the socket, on a thread of its
// own while the main loop turns.
std::future<std::string> askLater(const fs::path& socket, const json& body) {
    return std::async(std::launch::async, [socket, line = body.dump() + "\n"] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
        std::string got;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n')
                got += c;
        }
        ::close(fd);
        return got;
    });
}

bool ready(const std::future<std::string>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

json savedSettings(const fs::path& file) { return json::parse(test::readFile(file), nullptr, false); }

struct StalledDiskInApp : ::testing::Test {
    test::TempHome home;
    test::HeldDisk disk{home.path() / "gate"};
    CapturedLog log{home.path() / "stderr.log"};
    const fs::path data = AppVariants::configDir(AppVariants::current());

    // The application launched and settled: its first saves and the
    // window's frame are on disk (the frame is written on the main thread),
    // its control socket answers.
    std::unique_ptr<ZorvikTerminalApp> launch() {
        auto app = std::make_unique<ZorvikTerminalApp>(test::quietOptions());
        app->activate();
        EXPECT_TRUE(test::spinUntil([&] {
            return app->controlServer().isListening() && fs::exists(data / "config.json") &&
                   fs::exists(data / "state.json") &&
                   test::readFile(data / "window.ini").find("windowMaximized") != std::string::npos;
        }));
        EXPECT_TRUE(test::settingsSaved(app->config()));
        app->storeParts().stateFile().waitForWrites();
        return app;
    }
};

// The text of the box's button that `index` names in the order offered.
std::vector<std::string> buttonsOf(QMessageBox& box) {
    std::vector<std::pair<int, std::string>> ordered;
    for (QAbstractButton* b : box.buttons())
        ordered.emplace_back(b->property("alertIndex").toInt(), b->text().toStdString());
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> texts;
    for (auto& [index, text] : ordered)
        texts.push_back(text);
    return texts;
}

QAbstractButton* buttonNamed(QMessageBox& box, const std::string& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text().toStdString() == text)
            return b;
    return nullptr;
}

// A quit from the menu while the settings' write is held in fsync: the
// loop goes on turning, the window says what it waits for and offers to
// quit anyway. Then either the disk answers, and the quit goes on by
// itself with the change on disk, or the user quits anyway, and the quit
// ends at once, logging the setting the disk did not take. Before, the
// quit left the loop and waited on the writer with the window frozen, for
// as long as the disk held.
void quitFromTheMenuWhileTheDiskHolds(StalledDiskInApp& t, bool quitAnyway) {
    ReleaseAtTheLatest ceiling(t.disk, std::chrono::seconds(90));
    auto app = t.launch();
    t.disk.hold();
    app->config().setFontSize(21);
    ASSERT_TRUE(test::spinUntil([&] { return t.disk.holds("config.json"); }));

    int turns = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++turns; });
    heartbeat.start(10);
    std::string title, informative;
    std::vector<std::string> offered;
    int turnsWithTheBox = 0;
    Clock::time_point lastStep;
    QTimer::singleShot(0, app.get(), [&] {
        app->quit();
        QMessageBox* box = nullptr;
        if (!test::spinUntil([&] { return (box = app->quitting().notice()) && box->isVisible(); }))
            return;
        title = box->text().toStdString();
        informative = box->informativeText().toStdString();
        offered = buttonsOf(*box);
        const int before = turns;
        test::spinUntil([&] { return turns >= before + 20; });
        turnsWithTheBox = turns - before;
        lastStep = Clock::now();
        if (quitAnyway)
            buttonNamed(*box, "Quit Anyway")->click();
        else
            t.disk.release();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit never left the loop";
    const auto quitTook = Clock::now() - lastStep;
    guard.stop();

    EXPECT_EQ(title, "Saving settings \u2014 the disk is not answering");
    EXPECT_NE(informative.find("quits as soon as the disk takes them"), std::string::npos) << informative;
    EXPECT_EQ(offered, (std::vector<std::string>{"Quit Anyway", "Cancel"}));
    EXPECT_GE(turnsWithTheBox, 20) << "the event loop stopped while the quit waited";
    EXPECT_LT(quitTook, QuitAfterSaves::signalWait) << "the quit went on waiting for the disk";
    const std::string logged = t.log.text();
    if (quitAnyway) {
        EXPECT_NE(logged.find("Zorvik quits with settings it could not save (fontSize)"), std::string::npos)
            << logged;
        EXPECT_NE(savedSettings(t.data / "config.json").value("fontSize", 0.0), 21.0);
        // The write left to the disk still lands once it answers, with no
        // one left to hear of it.
        app.reset();
        t.disk.release();
        EXPECT_TRUE(test::spinUntil(
            [&] { return savedSettings(t.data / "config.json").value("fontSize", 0.0) == 21.0; }));
    } else {
        EXPECT_EQ(logged.find("could not save"), std::string::npos) << logged;
        EXPECT_EQ(savedSettings(t.data / "config.json").value("fontSize", 0.0), 21.0);
    }
}

TEST_F(StalledDiskInApp, AQuitWaitsForTheDiskWithTheWindowDrawingAndGoesOnOnceItAnswers) {
    quitFromTheMenuWhileTheDiskHolds(*this, false);
}

TEST_F(StalledDiskInApp, AQuitWaitingForTheDiskEndsAtOnceWhenTheUserQuitsAnyway) {
    quitFromTheMenuWhileTheDiskHolds(*this, true);
}

// Cancel in the box calls the quit off: the application goes on, the
// write lands once the disk answers, and nothing quits then.
TEST_F(StalledDiskInApp, CancellingTheWaitingQuitKeepsZorvikRunning) {
    ReleaseAtTheLatest ceiling(disk, std::chrono::seconds(90));
    auto app = launch();
    disk.hold();
    app->config().setFontSize(19);
    ASSERT_TRUE(test::spinUntil([&] { return disk.holds("config.json"); }));
    bool cancelled = false;
    QTimer::singleShot(0, app.get(), [&] {
        app->quit();
        QMessageBox* box = nullptr;
        if (!test::spinUntil([&] { return (box = app->quitting().notice()) && box->isVisible(); }))
            return;
        buttonNamed(*box, "Cancel")->click();
        cancelled = !app->quitting().waiting();
        disk.release();
        test::spinUntil([&] {
            return savedSettings(data / "config.json").value("fontSize", 0.0) == 19.0 && !app->config().saving();
        });
        // Had the quit gone on meanwhile, the loop would end as this
        // returns, before the exit asked for here.
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 7) << "the quit went on after it was called off";
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(savedSettings(data / "config.json").value("fontSize", 0.0), 19.0);
    EXPECT_TRUE(app->window().isVisible());
}

// A quit a signal asks for (the session manager's SIGTERM) while the disk
// holds the settings: the window says so with the one way out it offers,
// and the quit ends by itself once its bound has passed, logging what the
// disk did not take.
TEST_F(StalledDiskInApp, ASignalsQuitEndsWithinItsBoundAndLogsWhatWasNotSaved) {
    ReleaseAtTheLatest ceiling(disk, std::chrono::seconds(120));
    auto app = launch();
    disk.hold();
    app->config().setThemeID("Dracula");
    ASSERT_TRUE(test::spinUntil([&] { return disk.holds("config.json"); }));
    std::vector<std::string> offered;
    Clock::time_point asked;
    QTimer::singleShot(0, app.get(), [&] {
        asked = Clock::now();
        app->quitForSignal();
        QMessageBox* box = nullptr;
        if (test::spinUntil([&] { return (box = app->quitting().notice()) && box->isVisible(); }))
            offered = buttonsOf(*box);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit never left the loop";
    const auto took = Clock::now() - asked;
    EXPECT_EQ(offered, std::vector<std::string>{"Quit Anyway"});
    EXPECT_GE(took, QuitAfterSaves::signalWait) << "the quit did not wait for the disk";
    EXPECT_LT(took, QuitAfterSaves::signalWait + std::chrono::seconds(30)) << "the quit outlived its bound";
    const std::string logged = log.text();
    EXPECT_NE(logged.find("Zorvik quits with settings it could not save (themeID)"), std::string::npos) << logged;
    disk.release();
}

// A change asked for over the socket while the disk holds its write is
// answered within the reply's time, as on a full disk: it applies now and
// is saved as soon as the disk allows, a setting and a session's name
// alike. Once the disk answers, both are on disk. Before, the client
// waited the whole reply time and heard that Zorvik did not answer.
TEST_F(StalledDiskInApp, AChangeOnAStalledDiskIsAnsweredAsOnAFullDiskAndLandsLater) {
    ReleaseAtTheLatest ceiling(disk, std::chrono::seconds(120));
    auto app = launch();
    const fs::path socket = app->controlServer().socketPath();
    const std::string id = app->store().sessions().front()->id();
    disk.hold();
    const std::string expected = savedWhenTheDiskAllows(diskNotAnswering);

    auto setting =
        askLater(socket, {{"command", "set_setting"}, {"args", {{"key", "fontSize"}, {"value", 22}}}});
    ASSERT_TRUE(test::spinUntil([&] { return ready(setting); }, 60000));
    const json set = json::parse(setting.get(), nullptr, false);
    EXPECT_EQ(set.value("ok", true), false) << set.dump();
    EXPECT_EQ(set.value("error", ""), expected) << set.dump();
    EXPECT_TRUE(set.contains("result")) << set.dump();
    EXPECT_EQ(app->config().fontSize(), 22) << "the change applies at once";

    auto renamed = askLater(socket, {{"command", "update_session"}, {"args", {{"id", id}, {"name", "Deploy"}}}});
    ASSERT_TRUE(test::spinUntil([&] { return ready(renamed); }, 60000));
    const json rename = json::parse(renamed.get(), nullptr, false);
    EXPECT_EQ(rename.value("error", ""), expected) << rename.dump();
    EXPECT_EQ(app->store().sessions().front()->customTitle(), std::optional<std::string>("Deploy"));
    EXPECT_TRUE(disk.holds("config.json"));

    disk.release();
    EXPECT_TRUE(test::spinUntil([&] {
        return savedSettings(data / "config.json").value("fontSize", 0.0) == 22.0 &&
               test::readFile(data / "state.json").find("Deploy") != std::string::npos;
    }));
    EXPECT_FALSE(app->config().saveFailure()) << "the write that waited for the disk succeeded";
}

// The window's place is written on a thread of its own: with the disk
// holding that write, the window is resized and its place saved, the
// divider moved and stored, and the loop goes on turning; all of it lands
// once the disk answers, the newest place last. Before, the save waited
// for the disk on the main thread and the window froze for as long.
TEST_F(StalledDiskInApp, TheWindowKeepsTurningWhileTheDiskHoldsItsPlace) {
    ReleaseAtTheLatest ceiling(disk, std::chrono::seconds(30));
    auto app = launch();
    MainWindow& window = app->window();
    int turns = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++turns; });
    heartbeat.start(10);
    disk.hold();

    const QRect before = window.geometry();
    window.resize(before.width() - 40, before.height() - 30);
    window.saveFrame();
    EXPECT_FALSE(ceiling.released()) << "saving the window's place waited for the disk";
    ASSERT_TRUE(test::spinUntil([&] { return disk.holds("window.ini"); }));
    const QRect place = window.geometry();
    for (const double width : {300.0, 320.0, 333.0})
        WindowPrefs::setSidebarWidth(width);
    const int held = turns;
    EXPECT_TRUE(test::spinUntil([&] { return turns >= held + 20; }));
    EXPECT_FALSE(ceiling.released()) << "the loop stopped while the disk held the window's place";
    EXPECT_DOUBLE_EQ(WindowPrefs::sidebarWidth(), 333.0) << "a stored value reads back at once";

    disk.release();
    ASSERT_TRUE(WindowPrefs::waitForWrites());
    const std::string file = test::readFile(data / "window.ini");
    EXPECT_NE(file.find("sidebarWidth=333\n"), std::string::npos) << file;
    EXPECT_NE(file.find(QString("windowFrame=@Rect(%1 %2 %3 %4)")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())
                            .toStdString()),
              std::string::npos)
        << file;
}

} // namespace
} // namespace zorvik
