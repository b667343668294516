// The running application natively on Wayland, on a headless weston of the
// test's own: the palette, the switcher and search sit over the main
// window, where a compositor that ignores a window's own placing cannot
// move them, and the summon hot key, which this desktop (with no
// global-shortcuts portal) cannot lend, does its work in the window and
// never reaches the shell as bytes. The screen is grabbed with the
// compositor's own screenshooter.
#include "../InAppFixture.h"
#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/LiveSettings.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalView.h"
#include "ui/summon/SummonController.h"
#include "ui/summon/SummonPanel.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr int shellCeilingMs = 20000;

struct WaylandInApp : test::InAppFixture {
    void SetUp() override {
        if (const char* why = std::getenv("ZORVIK_TEST_NO_WAYLAND"))
            GTEST_SKIP() << "no Wayland compositor: " << why;
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        ASSERT_TRUE(shown());
        // A headless compositor has no seat, so it gives no window the
        // keyboard: the window takes it as from a seat's keyboard focus,
        // so that the application's shortcuts match as on a desktop.
        if (!app.window().isActiveWindow())
            QApplication::setActiveWindow(&app.window());
        ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }));
    }

    TerminalView* view(Session& s) { return qobject_cast<TerminalView*>(app.actions().terminalWidget(s)); }

    // The whole screen as the compositor shows it, saved under `name` in
    // the build's screenshots.
    void grabScreen(const QString& name) {
        test::drainMainQueue();
        QTemporaryDir into;
        QProcess shooter;
        shooter.setWorkingDirectory(into.path());
        shooter.start("weston-screenshooter", {});
        ASSERT_TRUE(shooter.waitForStarted(30000)) << "weston-screenshooter is missing";
        // The compositor draws the frame the shooter asks for while this
        // process goes on answering it.
        ASSERT_TRUE(test::spinUntil([&] { return shooter.state() == QProcess::NotRunning; }, 30000))
            << "weston-screenshooter did not finish within 30 s and was ended";
        ASSERT_EQ(shooter.exitCode(), 0) << shooter.readAllStandardError().toStdString();
        const QStringList shots = QDir(into.path()).entryList({"*.png"});
        ASSERT_EQ(shots.size(), 1);
        const QString to = QString(ZORVIK_BINARY_DIR) + "/screenshots/" + name;
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(into.filePath(shots.first()), to));
    }
};

// Each sheet is a panel inside the main window, not a window of its own,
// and lies wholly over it.
TEST_F(WaylandInApp, ThePaletteSwitcherAndSearchSitOverTheMainWindow) {
    const struct {
        Overlay flag;
        const char* name;
    } sheets[] = {
        {Overlay::palette, "commandPalette"},
        {Overlay::switcher, "quickSwitcher"},
        {Overlay::search, "searchAllSessions"},
    };
    MainWindow& window = app.window();
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        app.store().window().setOpen(sheet.flag, true);
        QWidget* w = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            w = window.findChild<QWidget*>(sheet.name);
            return w && w->isVisible();
        }));
        EXPECT_FALSE(w->isWindow());
        EXPECT_EQ(w->window(), &window);
        const QRect over(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(over))
            << over.x() << "," << over.y() << " " << over.width() << "×" << over.height() << " in "
            << window.width() << "×" << window.height();
        if (sheet.flag == Overlay::palette)
            grabScreen("wayland-palette-over-window.png");
        app.store().window().setOpen(sheet.flag, false);
        ASSERT_TRUE(test::spinUntil([&] { return !w->isVisible(); }));
    }
}

// The session bus of the run has no desktop portal, as Debian 12's GNOME
// has none for global shortcuts: Settings says so (and no longer that the
// key works from anywhere), and the hot key pressed in the window toggles
// the summon panel and is never typed.
TEST_F(WaylandInApp, TheSummonHotKeyWorksInTheWindowAndNeverReachesTheShell) {
    ASSERT_TRUE(test::spinUntil([&] { return app.storeParts().liveSettings().globalHotKeyUnavailable(); }))
        << "the missing portal went unnoticed";
    // Settings says so where the hot key is set.
    trigger("applicationMenu", QString::fromUtf8("Settings…"));
    QWidget* settings = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "settings" && w->isVisible())
                settings = w;
        return settings != nullptr;
    }));
    auto* lent = settings->findChild<QLabel*>("globalHotKeyUnavailable");
    ASSERT_NE(lent, nullptr);
    EXPECT_FALSE(lent->isHidden());
    EXPECT_TRUE(lent->text().contains("no global shortcuts")) << lent->text().toStdString();
    // The section's note no longer says the key works from anywhere.
    QWidget* terminalSection = settings->findChild<QWidget*>("section.terminal");
    ASSERT_NE(terminalSection, nullptr);
    auto* note = terminalSection->findChild<QLabel*>("sectionFooter");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->text().contains("from anywhere")) << note->text().toStdString();
    settings->close();
    ASSERT_TRUE(test::spinUntil([&] { return !settings->isVisible(); }));
    QApplication::setActiveWindow(&app.window());

    Session& a = *app.store().sessions()[0];
    ASSERT_TRUE(test::spinUntil([&] { return a.terminal().shellPid() > 0; }, shellCeilingMs));
    a.terminal().sendAsTyped("cat -v\n");
    ASSERT_TRUE(printed(a, "cat -v"));
    TerminalView* terminal = view(a);
    ASSERT_NE(terminal, nullptr);
    terminal->setFocus();

    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    QTest::keyClick(terminal, Qt::Key_Return, chord);
    ASSERT_TRUE(test::spinUntil([&] { return app.summon().panel() && app.summon().panel()->isVisible(); }))
        << "the hot key did not open the summon panel";
    ASSERT_TRUE(test::spinUntil([&] {
        QWindow* w = app.summon().panel()->windowHandle();
        return w && w->isExposed();
    }));
    grabScreen("wayland-summon-panel.png");
    QTest::keyClick(app.summon().panel(), Qt::Key_Return, chord);
    ASSERT_TRUE(test::spinUntil([&] { return app.summon().panel() == nullptr; }));

    app.config().setGlobalSummonEnabled(false);
    QTest::keyClick(terminal, Qt::Key_Return, chord);
    QTest::keyClicks(terminal, "done");
    QTest::keyClick(terminal, Qt::Key_Return);
    // The line as echoed, then as cat printed it back.
    const auto echoed = [&] {
        const std::string lines = a.lastLines(24);
        std::size_t n = 0;
        for (auto at = lines.find("done"); at != std::string::npos; at = lines.find("done", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(test::spinUntil([&] { return echoed() >= 2; })) << a.lastLines(24);
    EXPECT_EQ(app.summon().panel(), nullptr);
    const std::string lines = a.lastLines(24);
    const std::string read = lines.substr(lines.find("cat -v") + 6);
    EXPECT_EQ(read.find('^'), std::string::npos) << read;
    EXPECT_EQ(read.find("15u"), std::string::npos) << read;
}

} // namespace
} // namespace zorvik
