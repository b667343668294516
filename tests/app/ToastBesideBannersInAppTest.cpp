// A toast flashed while the banners stand at the sidebar's foot floats over
// the foot of the session list, above them: the rollback notice's sentence
// about what was lost stays in sight, and so does the set-up banner.
#include "InAppFixture.h"

#include "catalog/InstalledAgents.h"
#include "control/ControlServer.h"
#include "models/AgentSetupState.h"
#include "models/StoreAssembly.h"
#include "ui/sidebar/ToastView.h"
#include "update/UpdateChecker.h"

#include <QLabel>

namespace zorvik::test {
namespace {

struct ToastBesideBannersInAppTest : InAppFixture {
    QRect inWindow(const QWidget* w) { return QRect(w->mapTo(&app.window(), QPoint(0, 0)), w->size()); }
};

TEST_F(ToastBesideBannersInAppTest, AnAgentsToastLeavesTheRollbackNoticeInSight) {
    ASSERT_TRUE(shown());
    // The launch's own reading of the agents finds none here: let it land
    // before the set-up banner's agents are set by hand.
    ASSERT_TRUE(spinUntil([] { return InstalledAgents::installedIfKnown().has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return app.controlServer().isListening(); }));
    AgentSetupState& agentSetup = app.storeParts().agentSetup();
    agentSetup.setBannerAgents({AgentKind::antigravity});
    agentSetup.refresh();
    ASSERT_TRUE(spinUntil([&] { return agentSetup.bannerAgents().empty(); }));
    agentSetup.setBannerAgents({AgentKind::claude});
    app.updateChecker().showHandoffNotice(HandoffNotice::rolledBack("1.5.0", RollbackReason::neverConfirmed, {}, 2));
    auto* update = app.window().findChild<QWidget*>("updateBanner");
    auto* setup = app.window().findChild<QWidget*>("setupBanner");
    ASSERT_NE(update, nullptr);
    ASSERT_NE(setup, nullptr);
    auto* lost = update->findChild<QLabel*>("updateBannerDetail");
    ASSERT_NE(lost, nullptr);
    ToastView* toast = sidebar().toast();

    // A short toast, a long one, and each again in a short window, where
    // the list above the banners has little room.
    struct Case {
        const char* name;
        std::string text;
        int windowHeight;
    };
    const Case cases[] = {
        {"short", "An agent set scrollbackLines", 0},
        {"long",
         "An agent set scrollbackLines, and the sessions it started keep their own scrollback until they are "
         "closed and opened again, which may take a while for the longer ones",
         0},
        {"short-window", "An agent set scrollbackLines", 520},
        {"long-short-window",
         "An agent set scrollbackLines, and the sessions it started keep their own scrollback until they are "
         "closed and opened again, which may take a while for the longer ones",
         520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.windowHeight)
            app.window().resize(app.window().width(), c.windowHeight);
        app.store().window().setToast(c.text);
        ASSERT_TRUE(spinUntil([&] { return toast->isVisible() && update->isVisible() && setup->isVisible(); }));
        ASSERT_TRUE(settleAnimations(app.window()));
        drainMainQueue();
        EXPECT_NE(lost->text().toStdString().find("2 sessions may have lost some output"), std::string::npos)
            << lost->text().toStdString();

        const QRect shownToast = inWindow(toast);
        EXPECT_FALSE(shownToast.intersects(inWindow(update)))
            << "toast " << shownToast.y() << "+" << shownToast.height() << ", banner at " << inWindow(update).y();
        EXPECT_FALSE(shownToast.intersects(inWindow(lost)));
        EXPECT_FALSE(shownToast.intersects(inWindow(setup)));
        // It stands just over the list's foot, where the banners begin.
        EXPECT_EQ(shownToast.bottom() + 1, inWindow(setup).top() - ToastView::insetBottom);
        // What the sentence says is drawn where nothing covers it.
        const QPoint middle = lost->mapTo(&app.window(), lost->rect().center());
        QWidget* atMiddle = app.window().childAt(middle);
        EXPECT_TRUE(atMiddle == lost || lost->isAncestorOf(atMiddle))
            << (atMiddle ? atMiddle->objectName().toStdString() : "nothing");
        save(app.window(), (std::string("toast-beside-rollback-") + c.name + ".png").c_str());

        app.store().window().setToast(std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !toast->isVisible(); }));
    }
}

} // namespace
} // namespace zorvik::test
