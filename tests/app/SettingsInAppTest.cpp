/*
 * Drives the settings window of a running application through its own widgets and checks that each
 * change arrives where it matters: the terminal view, the sidebar, a new shell's working folder,
 * the control socket and the settings file. Much of this happens later on the main loop, so the
 * tests spin that loop until a condition holds instead of checking once. Socket requests run on a
 * second thread for the same reason, as the server in this process needs the main loop to answer.
 * Each test builds its own application inside the fixture's temporary home.
 */
#include "EventLoop.h"
#include "../ui/KeyInput.h"
#include "QuietAppOptions.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "app/ZorvikTerminalApp.h"
#include "control/ControlServer.h"
#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QFileDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <future>

#include <filesystem>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

SettingsWindow* openSettings(ZorvikTerminalApp& app) {
    app.actions().showSettings();
    // Hidden settings windows are passed over, so a null result means that the call above put none
    // on screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SettingsWindow*>(w); s && s->isVisible())
            return s;
    return nullptr;
}

std::filesystem::path cwdOf(pid_t pid) {
    std::error_code ec;
    // A failed read, as for a process that has gone, gives an empty path instead of throwing, so a
    // caller that polls simply sees no match and tries again.
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
}

// One request on the control socket, as an agent's tool sends it, while
// the main loop turns to answer it; none when nobody answers.
std::optional<nlohmann::json> ask(const std::filesystem::path& socket, const nlohmann::json& request) {
    // Path and request are copied into the thread, and the added newline ends the request.
    // Blocking in recv on the main thread would stop the loop that has to produce the answer.
    auto reply = std::async(std::launch::async, [socket, line = request.dump() + "\n"]() -> std::string {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address starts zeroed and the copy stops one byte short, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        std::string out;
        // MSG_NOSIGNAL turns a peer that has already hung up into a failed send; without it
        // SIGPIPE could end the whole test program.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            char buf[4096];
            // Collects until the peer closes (0) or an error comes (-1), so a reply longer than
            // 4096 bytes arrives whole, and the server has to close the connection after
            // answering.
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    });
    test::spinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    const std::string text = reply.get();
    if (text.empty())
        return std::nullopt;
    // Parsing without exceptions makes malformed text a discarded value, so only silence gives
    // nullopt.
    return nlohmann::json::parse(text, nullptr, false);
}

struct SettingsInAppTest : ::testing::Test {
    // Built before the application in each test body and destroyed after it, so the home outlasts
    // everything that uses it.
    test::TempHome home;
};

// What a new user does first: open Settings, pick a light theme, a larger
// font and a folder for new sessions; the running session and the sidebar
// follow at once and the next session starts in the folder.
TEST_F(SettingsInAppTest, ThemeFontAndFolderReachTheRunningApplication) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    test::drainMainQueue();
    Session& first = *app.store().sessions()[0];
    auto* view = qobject_cast<TerminalView*>(app.actions().terminalWidget(first));
    ASSERT_NE(view, nullptr);
    auto* sidebar = app.window().findChild<SidebarView*>();
    ASSERT_NE(sidebar, nullptr);
    const QColor sidebarBefore = sidebar->grab().toImage().pixelColor(4, 4);

    SettingsWindow* settings = openSettings(app);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->size(), QSize(540, 600));

    auto* theme = settings->findChild<QComboBox*>("theme");
    const int light = theme->findData("solarized-light");
    theme->setCurrentIndex(light);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit theme->activated(light);
    test::drainMainQueue();
    EXPECT_EQ(app.config().themeID(), "solarized-light");
    const vt::Rgb bg = view->colors().palette.background;
    // The weights add up to 1, so the brightness runs from 0 to 255 and 128 is the middle: white
    // gives 255, pure blue only about 29.
    EXPECT_GT(0.299 * bg.r + 0.587 * bg.g + 0.114 * bg.b, 128) << "the terminal took the light background";
    const QColor sidebarAfter = sidebar->grab().toImage().pixelColor(4, 4);
    EXPECT_NE(sidebarAfter, sidebarBefore);
    EXPECT_GT(sidebarAfter.lightness(), sidebarBefore.lightness());

    auto* size = settings->findChild<QSlider*>("fontSizeSlider");
    size->setValue(18);
    EXPECT_TRUE(test::spinUntil([&] { return view->terminalFont().pointSizeF() == 18; }, 10000));

    // "Choose…" runs the desktop's folder chooser; the user picks a folder.
    const std::filesystem::path work = home.path() / "work";
    std::filesystem::create_directories(work);
    bool answered = false;
    // Queued before the click, because the click does not return until the dialog is answered. The
    // timer fires once an event loop runs, waits for the dialog to become the active modal widget,
    // and fills it in. If none appears, `answered` stays false and the test stops after the click.
    QTimer::singleShot(0, [&] {
        test::spinUntil([&] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
                        20000);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setDirectory(QString::fromStdString(work.string()));
        dialog->selectFile(QString::fromStdString(work.string()));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        answered = true;
    });
    settings->findChild<QPushButton*>("chooseDefaultDirectory")->click();
    ASSERT_TRUE(answered);
    EXPECT_EQ(app.config().defaultDirectory(), work.string());

    Session* next = app.actions().spawn(std::nullopt, std::nullopt);
    ASSERT_NE(next, nullptr);
    // The shell's process and its folder appear some time after spawn returns, so both are polled,
    // the process id first.
    EXPECT_TRUE(test::spinUntil(
        [&] { return next->terminal().shellPid() > 0 && cwdOf(next->terminal().shellPid()) == work; },
        20000));

    // What the window wrote is on disk.
    test::saveSettingsNow(app.config());
    // A second AppConfig on the same path gets its values from the file, not from the memory of
    // the running one.
    AppConfig::Options options;
    options.configPath = app.config().configPath();
    AppConfig reread(options);
    EXPECT_EQ(reread.themeID(), "solarized-light");
    EXPECT_EQ(reread.fontSize(), 18);
    EXPECT_EQ(reread.defaultDirectory(), work.string());
}

// The agents' control switches drive the running application's socket:
// off takes it away, on brings it back, and with typing off an agent's
// keystrokes are refused with the sentence that says where to allow them.
TEST_F(SettingsInAppTest, ControlSwitchesDriveTheSocket) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    test::drainMainQueue();
    const std::filesystem::path socket = ControlServer::defaultSocketPath();
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socket); }, 20000));
    const std::string id = app.store().sessions()[0]->id();

    SettingsWindow* settings = openSettings(app);
    ASSERT_NE(settings, nullptr);
    auto* control = settings->findChild<QCheckBox*>("controlServerEnabled");
    auto* typing = settings->findChild<QCheckBox*>("controlAllowInput");
    ASSERT_TRUE(control && typing);
    // click() toggles, so the steps below hold only from this starting state: control on, typing
    // off.
    ASSERT_TRUE(control->isChecked());
    ASSERT_FALSE(typing->isChecked());

    control->click();
    EXPECT_TRUE(test::spinUntil([&] { return !std::filesystem::exists(socket); }, 20000));
    // Qt ignores click() on a disabled button, so control has to be back on before typing can be
    // switched.
    EXPECT_FALSE(typing->isEnabled());
    EXPECT_FALSE(ask(socket, {{"command", "list_sessions"}})) << "nobody answers";

    control->click();
    EXPECT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socket); }, 20000));
    EXPECT_TRUE(typing->isEnabled());
    const nlohmann::json typed = {{"command", "send_input"}, {"args", {{"id", id}, {"text", "echo hi"}}}};
    const auto refused = ask(socket, typed);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->value("ok", false));
    const std::string refusal = refused->value("error", "");
    EXPECT_NE(refusal.find("Typing into a session is switched off."), std::string::npos) << refused->dump();
    // The way it names is the way there: the menu, its item, the section
    // and the switch, each as the window shows it.
    const std::string arrow = " \u25B8 ";
    // The path runs from after the marker to just before the last character, the closing full
    // stop. With "Switch it on in A ▸ B." the marker is at 6, the path starts at 16, and 7 of the
    // 24 bytes remain: "A ▸ B", the arrow taking three.
    const auto at = refusal.find(" it on in ");
    ASSERT_NE(at, std::string::npos) << refusal;
    const auto from = at + std::string(" it on in ").size();
    const QStringList path = QString::fromStdString(refusal.substr(from, refusal.size() - from - 1))
                                 .split(QString::fromStdString(arrow));
    ASSERT_EQ(path.size(), 4) << refusal;
    QMenu* menu = nullptr;
    for (QAction* a : app.window().menuBar()->actions())
        if (a->menu() && a->text() == path[0])
            menu = a->menu();
    ASSERT_NE(menu, nullptr) << "no menu " << path[0].toStdString();
    bool hasItem = false;
    // A menu text may carry a shortcut after a tab and an ellipsis, neither of which the sentence
    // repeats: "Name…\tCtrl+N" is compared as "Name".
    for (QAction* a : menu->actions())
        hasItem = hasItem || a->text().section(u'\t', 0, 0).remove(QString::fromUtf8("\u2026")) == path[1];
    EXPECT_TRUE(hasItem) << "no item " << path[1].toStdString();
    bool hasSection = false;
    for (SettingsSection* section : settings->sections())
        hasSection = hasSection || section->title() == path[2];
    EXPECT_TRUE(hasSection) << "no section " << path[2].toStdString();
    // The sentence puts the switch's label in curly quotes, so they are added before comparing.
    EXPECT_EQ(QString::fromUtf8("\u201C") + typing->text() + QString::fromUtf8("\u201D"), path[3]);

    typing->click();
    EXPECT_TRUE(app.config().controlAllowInput());
    // The same request as before, so only the switch can account for the different answer.
    const auto accepted = ask(socket, typed);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->value("ok", false)) << accepted->dump();
}

// Searching Settings for a section by its name, as a new user does, shows
// that section's settings, never its title over an empty box.
TEST_F(SettingsInAppTest, SearchingForASectionByItsNameShowsItsSettings) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    test::drainMainQueue();
    SettingsWindow* settings = openSettings(app);
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* query;
        const char* section;
        int atLeast; // rows of it shown
    };
    const Case cases[] = {{"privacy", "Privacy", 2},
                          {"notifications", "Notifications", 5},
                          {"Appearance", "Appearance", 6},
                          {"updates", "Updates", 3},
                          {"claude code", "Claude Code integration", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Emptied first, since typing would otherwise add to the previous query.
        settings->searchField()->clear();
        settings->searchField()->setFocus();
        test::type(settings->searchField(), c.query);
        test::drainMainQueue();
        bool found = false;
        for (SettingsSection* section : settings->sections()) {
            // Visibility is asked relative to the settings window, so it tells what the search has
            // hidden and not whether the window itself is showing.
            if (!section->isVisibleTo(settings))
                continue;
            int rows = 0;
            // Layout items without a widget, such as spacers, give null and are not counted as
            // rows.
            for (int i = 0; i < section->rows()->count(); ++i)
                if (QWidget* row = section->rows()->itemAt(i)->widget(); row && row->isVisibleTo(settings))
                    ++rows;
            // Holds for every section left showing, not just the one searched for.
            EXPECT_GT(rows, 0) << section->title().toStdString() << " shows an empty box";
            if (section->title() == c.section) {
                found = true;
                EXPECT_GE(rows, c.atLeast) << section->title().toStdString();
            }
        }
        // Without this check a search that hides every section would pass, as the loop would have
        // nothing to look at.
        EXPECT_TRUE(found) << "no section " << c.section;
    }
    test::settleAnimations(*settings);
    EXPECT_TRUE(settings->grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/settings-search-section.png"));
}

} // namespace
} // namespace zorvik
