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
#include "update/UpdateChecker.h"

#include <QAction>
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
        AppControlState state;
        EXPECT_EQ(state.updateState().phase, ControlUpdatePhase::idle);
        EXPECT_EQ(state.handoffRole(), "none");
    }
    EXPECT_TRUE(Updater::current().disabled()) << "the stand-in again once the application is gone";
}

} // namespace
} // namespace zorvik
