// The application's updater as the build tree has it: the checker is the
// process's updater while the application lives, this build is told it
// cannot update, "Check for Updates…" is greyed, and the status command
// reports an idle updater.
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "TempHome.h"

#include "app/AppControlState.h"
#include "app/ZorvikTerminalApp.h"
#include "ui/MainWindow.h"
#include "ui/update/UpdateCheckRows.h"
#include "update/UpdateChecker.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(UpdaterInApp, ABuildTreeCannotUpdateAndSaysSo) {
    test::TempHome home;
    {
        ZorvikTerminalApp app(test::quietOptions());
        EXPECT_EQ(&Updater::current(), &app.updateChecker());
        app.activate();
        // The eligibility arrives from its thread.
        ASSERT_TRUE(test::spinUntil([&] { return app.updateChecker().eligibility() == UpdateEligibility::bareBuild(); }));
        QAction* item = app.window().menuBar()->findChild<QAction*>("checkForUpdates");
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->isEnabled());
        app.actions().checkForUpdates();
        EXPECT_EQ(app.updateChecker().phase(), UpdatePhase::idle());
        EXPECT_FALSE(app.updateChecker().timerRunning()) << "a disabled build schedules no check";
        // Settings shows the updater's own rows: greyed "Check Now" and why.
        app.actions().showSettings();
        UpdateCheckRows* rows = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!rows)
                rows = w->findChild<UpdateCheckRows*>();
        ASSERT_TRUE(rows);
        EXPECT_FALSE(rows->checkNow()->isEnabled());
        EXPECT_EQ(rows->status()->text(), "Updates are off for this build.");
        AppControlState state;
        EXPECT_EQ(state.updateState().phase, ControlUpdatePhase::idle);
        EXPECT_EQ(state.handoffRole(), "none");
    }
    EXPECT_TRUE(Updater::current().disabled()) << "the stand-in again once the application is gone";
}

} // namespace
} // namespace zorvik
