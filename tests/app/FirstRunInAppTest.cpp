// The first run in the application itself, in a fresh home: the first
// window shows onboarding (not the row-layout introduction), the keyboard
// alone gets through it, a profile is made from the File menu and a
// session launched from it; a later start shows neither sheet.
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "../ui/KeyInput.h"
#include "catalog/AppConfig.h"
#include "control/ControlServer.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "ui/MainWindow.h"
#include "ui/profiles/ProfilesView.h"
#include "ui/SheetPresenter.h"
#include "ui/onboarding/OnboardingView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>

#include <filesystem>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

ZorvikTerminalApp::Options firstRunOptions() {
    auto o = test::quietOptions();
    o.firstRunSheets = true;
    return o;
}

QMenu* submenu(QMenuBar* bar, const QString& menu, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->text() == menu)
            for (QAction* b : a->menu()->actions())
                if (b->text() == title)
                    return b->menu();
    return nullptr;
}

bool choose(QMenu* menu, const QString& title) {
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == title) {
            a->trigger();
            return true;
        }
    return false;
}

void save(QWidget& w, const char* name) {
    fs::create_directories(fs::path(ZORVIK_BINARY_DIR) / "screenshots");
    ASSERT_TRUE(test::settleAnimations(w)); // grab() paints at once; what is posted lands first
    test::drainMainQueue();
    EXPECT_TRUE(w.grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/" + name));
}

TEST(FirstRunInApp, ANewUserGoesThroughOnboardingByKeyboardThenLaunchesAProfile) {
    test::TempHome home;
    {
        ZorvikTerminalApp app(firstRunOptions());
        app.activate();
        SheetPresenter& sheets = app.window().sheets();
        ASSERT_TRUE(test::spinUntil([&] { return sheets.shown() != nullptr; }));
        EXPECT_EQ(sheets.shownOverlay(), Overlay::onboarding);
        EXPECT_FALSE(app.store().window().isOpen(Overlay::rowLayoutIntro));
        auto* onboarding = qobject_cast<OnboardingView*>(sheets.shown());
        ASSERT_NE(onboarding, nullptr);
        EXPECT_EQ(onboarding->findChild<QPushButton*>("onboardingSkip")->text(), "Skip");
        save(*onboarding, "first-run-onboarding.png");
        // Return on every page: Next five times, then Get Started.
        for (int page = 0; page < OnboardingView::pageCount; ++page)
            test::key(sheets.shown(), Qt::Key_Return);
        ASSERT_TRUE(test::spinUntil([&] { return sheets.shown() == nullptr; }));
        EXPECT_TRUE(app.config().onboardingSeen());
        EXPECT_TRUE(app.config().rowLayoutIntroSeen());
        EXPECT_EQ(app.config().onboardingStep(), 0);

        // File ▸ Launch Session with Profile ▸ Create Profile…
        const fs::path project = home.path() / "proj";
        fs::create_directories(project);
        app.config().setDefaultDirectory(project.string());
        app.store().setFocusedSessionID(std::nullopt);
        QMenu* profiles = submenu(app.window().menuBar(), "File", "Launch Session with Profile");
        ASSERT_NE(profiles, nullptr);
        ASSERT_TRUE(choose(profiles, "Create Profile…"));
        ASSERT_TRUE(test::spinUntil([&] { return sheets.shownOverlay() == Overlay::profiles; }));
        auto* manager = qobject_cast<ProfilesView*>(sheets.shown());
        ASSERT_NE(manager, nullptr);
        auto* command = manager->findChild<QLineEdit*>("profileCommand");
        test::type(command, "echo from-the-$((40+2))");
        save(*manager, "first-run-profile.png");
        test::key(manager, Qt::Key_Return); // "Done"
        ASSERT_TRUE(test::spinUntil([&] { return sheets.shown() == nullptr; }));
        ASSERT_EQ(app.config().profiles().size(), 1u);
        EXPECT_EQ(app.config().profiles()[0].name, "proj");

        // … and launched from the same menu.
        const auto before = app.store().sessions().size();
        ASSERT_TRUE(choose(profiles, "proj"));
        ASSERT_EQ(app.store().sessions().size(), before + 1);
        Session& launched = *app.store().sessions().back();
        EXPECT_EQ(app.store().focusedSessionID(), launched.id());
        EXPECT_EQ(launched.command(), std::optional<std::string>("echo from-the-$((40+2))"));
        EXPECT_EQ(launched.cwd(), project.string());
        // The real shell ran the profile's command in the profile's folder.
        EXPECT_TRUE(test::spinUntil([&] { return launched.lastLines(24).find("from-the-42") != std::string::npos; }));
        test::saveSettingsNow(app.config());
    }
    // A later start shows neither first-run sheet.
    ZorvikTerminalApp again(firstRunOptions());
    again.activate();
    // The launch's set-up, which starts the control server, runs once the
    // launch has settled: a sheet it would show is opened by then.
    ASSERT_TRUE(test::spinUntil([&] { return again.controlServer().isListening(); }));
    test::drainMainQueue();
    EXPECT_EQ(again.window().sheets().shown(), nullptr);
    EXPECT_FALSE(again.store().window().isOpen(Overlay::onboarding));
    EXPECT_FALSE(again.store().window().isOpen(Overlay::rowLayoutIntro));
    ASSERT_EQ(again.config().profiles().size(), 1u);
}

} // namespace
} // namespace zorvik
