// The application with its data folder on a small file system that fills
// up: each change asked for through the control socket is answered with
// why it could not be saved, the window says so once, and the settings
// reach the disk once there is space again. Mounting needs root; elsewhere
// the test is skipped (the settings object's own tests inject the failure).
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "control/ControlServer.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StateFile.h"
#include "models/WindowState.h"
#include "models/StoreAssembly.h"
#include "ui/MainWindow.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One request line and its reply line over the socket, on a thread of its
// own while the main loop turns and answers.
json ask(const fs::path& socket, const json& body) {
    auto reply = std::async(std::launch::async, [socket, line = body.dump() + "\n"] {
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
    EXPECT_TRUE(test::spinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                30000));
    return json::parse(reply.get(), nullptr, false);
}

struct Mounted {
    fs::path at;
    bool ok = false;
    Mounted(fs::path folder, const char* options) : at(std::move(folder)) {
        fs::create_directories(at);
        ok = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~Mounted() {
        if (ok)
            ::umount2(at.c_str(), MNT_DETACH);
    }
};

// Every toast the window shows from now on, in order, each once.
void collectToasts(SessionStore& store, std::vector<std::string>& toasts) {
    QObject::connect(&store.window(), &WindowState::changed, &store.window(), [&store, &toasts] {
        if (store.window().toast() && (toasts.empty() || toasts.back() != *store.window().toast()))
            toasts.push_back(*store.window().toast());
    });
}

// How many of `toasts` hold `text`.
long saying(const std::vector<std::string>& toasts, const std::string& text) {
    return std::count_if(toasts.begin(), toasts.end(),
                         [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Writes blocks until the file system has none left.
void fill(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size()))
        out.flush();
}

TEST(FullDiskInApp, ChangesThatCannotBeSavedAreNotAcknowledgedAndTheSettingsCatchUp) {
    test::TempHome home;
    const fs::path data = AppVariants::configDir(AppVariants::current());
    Mounted disk(data, "size=512k,mode=0700");
    if (!disk.ok)
        GTEST_SKIP() << "mounting a small file system for the data folder needs root";

    std::vector<std::string> toasts;
    {
        ZorvikTerminalApp app(test::quietOptions());
        app.activate();
        SessionStore& store = app.store();
        StoreAssembly& parts = app.storeParts();
        collectToasts(store, toasts);
        ASSERT_TRUE(test::spinUntil([&] { return app.controlServer().isListening(); }));
        const fs::path socket = app.controlServer().socketPath();
        json listed;
        ASSERT_TRUE(test::spinUntil([&] {
            listed = ask(socket, {{"command", "list_sessions"}});
            return listed.value("ok", false) && !listed["result"]["sessions"].empty();
        }));
        const std::string id = listed["result"]["sessions"][0]["id"];
        ASSERT_TRUE(test::spinUntil([&] { return fs::exists(data / "config.json"); }));

        fill(data / "filler");
        const json setting = ask(socket, {{"command", "set_setting"}, {"args", {{"key", "fontSize"}, {"value", 21}}}});
        EXPECT_EQ(setting.value("ok", true), false) << setting.dump();
        EXPECT_NE(setting.value("error", "").find("No space left on device"), std::string::npos) << setting.dump();
        EXPECT_EQ(app.config().fontSize(), 21) << "the change applies all the same";

        const json profile = ask(socket, {{"command", "manage_profile"},
                                          {"args", {{"action", "create"}, {"name", "Build"}, {"cwd", "/"}}}});
        EXPECT_EQ(profile.value("ok", true), false) << profile.dump();
        EXPECT_NE(profile.value("error", "").find("No space left on device"), std::string::npos) << profile.dump();

        const json renamed = ask(socket, {{"command", "update_session"}, {"args", {{"id", id}, {"name", "Renamed"}}}});
        EXPECT_EQ(renamed.value("ok", true), false) << renamed.dump();
        EXPECT_NE(renamed.value("error", "").find("No space left on device"), std::string::npos) << renamed.dump();

        // A question changes nothing and is answered as usual.
        EXPECT_EQ(ask(socket, {{"command", "list_profiles"}}).value("ok", false), true);

        test::drainMainQueue();
        EXPECT_EQ(saying(toasts, "No space left on device"), 1) << "said once in the window";
        EXPECT_EQ(json::parse(test::readFile(data / "config.json")).value("fontSize", 0.0), 13.0);

        // Space again: the retry writes the settings without another change.
        fs::remove(data / "filler");
        ASSERT_TRUE(test::spinUntil(
            [&] {
                const json saved = json::parse(test::readFile(data / "config.json"), nullptr, false);
                return saved.is_object() && saved.value("fontSize", 0.0) == 21.0;
            },
            (AppConfig::saveRetryDelay.count() + 30) * 1000));
        const json saved = json::parse(test::readFile(data / "config.json"));
        ASSERT_EQ(saved["profiles"].size(), 1u);
        EXPECT_EQ(saved["profiles"][0]["name"], "Build");
        EXPECT_TRUE(test::settingsSaved(app.config()));
        EXPECT_FALSE(app.config().saveFailure());

        // A change made while the disk is full again is written at quit
        // once it has room.
        fill(data / "filler");
        EXPECT_TRUE(ask(socket, {{"command", "set_setting"}, {"args", {{"key", "fontSize"}, {"value", 23}}}})
                        .value("error", "")
                        .find("No space left on device") != std::string::npos);
        fs::remove(data / "filler");
    } // the application quits
    test::drainMainQueue();
    EXPECT_EQ(json::parse(test::readFile(data / "config.json")).value("fontSize", 0.0), 23.0)
        << "saved at the latest at quit";
}


// The name a session's row in the sidebar was given, and the one given
// over the socket, on a full disk: the window says why once, the change
// stays, and state.json catches up once there is room, at the latest at
// quit.
TEST(FullDiskInApp, RenamesThatCannotBeSavedAreSaidOnceAndTheSessionsCatchUp) {
    test::TempHome home;
    const fs::path data = AppVariants::configDir(AppVariants::current());
    Mounted disk(data, "size=512k,mode=0700");
    if (!disk.ok)
        GTEST_SKIP() << "mounting a small file system for the data folder needs root";
    const auto savedName = [&] {
        const json saved = json::parse(test::readFile(data / "state.json"), nullptr, false);
        return saved.is_object() && !saved["sessions"].empty()
                   ? saved["sessions"][0].value("customName", std::string())
                   : std::string();
    };

    std::vector<std::string> toasts;
    {
        ZorvikTerminalApp app(test::quietOptions());
        app.activate();
        SessionStore& store = app.store();
        StoreAssembly& parts = app.storeParts();
        collectToasts(store, toasts);
        ASSERT_TRUE(test::spinUntil([&] { return app.controlServer().isListening(); }));
        const fs::path socket = app.controlServer().socketPath();
        auto* sidebar = app.window().findChild<SidebarView*>();
        ASSERT_TRUE(sidebar);
        SessionRowView* row = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            const auto shown = store.displaySessions();
            row = shown.empty() ? nullptr : sidebar->row(shown.front()->id());
            return row && fs::exists(data / "state.json");
        }));
        Session& session = *store.displaySessions().front();

        // The settings the start-up left to save go to disk first: a full
        // disk is said once for the settings and the sessions together, and
        // here it is the rename's turn to be said.
        EXPECT_EQ(test::saveSettingsNow(app.config()), std::nullopt);
        ASSERT_TRUE(test::settingsSaved(app.config()));
        fill(data / "filler");
        // Renamed in the sidebar: the field, typed into, then Return.
        row->startEditing();
        row->renameField()->setText("Deploy");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(row->renameField(), &enter);
        EXPECT_EQ(session.customTitle(), std::optional<std::string>("Deploy"));
        ASSERT_TRUE(test::spinUntil([&] { return parts.stateFile().saveFailure().has_value(); }, 30000));
        EXPECT_EQ(saying(toasts, "No space left on device"), 1) << "the window says why";
        EXPECT_NE(toasts.back().find("state.json"), std::string::npos) << toasts.back();

        const json renamed =
            ask(socket, {{"command", "update_session"}, {"args", {{"id", session.id()}, {"name", "Review"}}}});
        EXPECT_EQ(renamed.value("ok", true), false) << renamed.dump();
        EXPECT_NE(renamed.value("error", "").find("No space left on device"), std::string::npos) << renamed.dump();
        test::drainMainQueue();
        EXPECT_EQ(saying(toasts, "No space left on device"), 1) << "said once";
        EXPECT_NE(savedName(), "Review");

        // Room again: the sessions are written without another change.
        fs::remove(data / "filler");
        ASSERT_TRUE(test::spinUntil([&] { return savedName() == "Review"; }, 30000));
        ASSERT_TRUE(test::spinUntil([&] { return !parts.stateFile().saveFailure(); }, 30000));

        // Full again: what changed is written at quit once there is room.
        fill(data / "filler");
        EXPECT_EQ(ask(socket, {{"command", "update_session"}, {"args", {{"id", session.id()}, {"name", "AtQuit"}}}})
                      .value("ok", true),
                  false);
        fs::remove(data / "filler");
        parts.lifecycle().applicationWillTerminate(); // as the quit does
    }
    test::drainMainQueue();
    EXPECT_EQ(savedName(), "AtQuit") << "saved at the latest at quit";
}

} // namespace
} // namespace zorvik
