// Every text of the running application read against what is drawn
// behind it, in each built-in theme: the main window with sessions in
// several states, a group, a toast and the set-up banner; its empty state;
// each overlay, sheet and page of the Welcome window; Settings, the whole
// form; the Spawn Command panel; the hover card; the menus. No list of
// elements: each screen is painted and every run of text it paints is
// measured (DrawnTexts.h), so a text added tomorrow is measured too.
// Words read at 4.5:1, a mark of symbols alone at 3:1; the text of a
// greyed control is left out, as the guidelines leave it.
#include "DrawnTexts.h"
#include "InAppFixture.h"
#include "catalog/AppConfig.h"
#include "models/AgentSetupState.h"
#include "models/SessionGroups.h"
#include "models/SessionLifecycle.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/SheetPresenter.h"
#include "ui/overlays/OverlaySheet.h"
#include "ui/sidebar/SessionPreview.h"
#include "ui/sidebar/ToastView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::test {
namespace {

// A widget that paints what `paint` draws: for what the application draws
// into a picture of its own first (the hover card).
class PaintedBy final : public QWidget {
public:
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint(p);
    }
};

struct TextContrastInApp : InAppFixture {
    std::vector<std::string> failures;
    int measured = 0;
    std::set<std::string> painters; // the widgets whose texts were measured

    // Measures every text `root` draws now.
    void walk(QWidget& root, const std::string& screen) {
        ASSERT_TRUE(settleAnimations(root));
        drainMainQueue();
        const std::string theme = app.config().theme().id;
        int texts = 0;
        for (const DrawnText& t : drawnTexts(root)) {
            if (!t.enabled)
                continue;
            ++texts;
            painters.insert(t.widget.toStdString());
            if (t.ratio < t.minimum())
                failures.push_back(theme + " / " + screen + ": " + t.describe());
        }
        EXPECT_GT(texts, 0) << screen << " draws no text: the walk missed it";
        measured += texts;
        save(root, ("text-contrast-" + theme + "-" + screen + ".png").c_str());
    }

    OverlaySheet* overlaySheet() { return qobject_cast<OverlaySheet*>(app.window().sheets().shown()); }
    QDialog* openSheet(Overlay overlay) {
        app.store().window().setOpen(overlay, true);
        QDialog* sheet = nullptr;
        const bool up = spinUntil([&] { return (sheet = app.window().sheets().shown()) && sheet->isVisible(); });
        return up ? sheet : nullptr;
    }
    void closeSheet(Overlay overlay) {
        app.store().window().setOpen(overlay, false);
        EXPECT_TRUE(spinUntil([&] { return !app.window().sheets().shown(); }));
    }
    static QWidget* topLevelNamed(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }

    // Sessions in the states a sidebar shows: working, asking, a plain
    // shell, one in a group; a toast and the set-up banner under them.
    void populate() {
        Session& working = *app.store().sessions()[0];
        Session& asking = *app.storeParts().lifecycle().spawn();
        Session& grouped = *app.storeParts().lifecycle().spawn();
        app.storeParts().lifecycle().spawn(); // a plain shell, focused
        StatusSnapshot busy;
        busy.state = SessionState::working;
        busy.agent = AgentKind::claude;
        busy.activity = "Reading files";
        busy.modelName = "Opus 5";
        busy.ctxPct = 42;
        busy.branch = "main";
        working.agent().setStatus(busy);
        working.setCustomName("api server");
        StatusSnapshot perm;
        perm.state = SessionState::perm;
        perm.agent = AgentKind::claude;
        perm.waitingSince = std::chrono::system_clock::now();
        asking.agent().setStatus(perm);
        asking.setCustomName("web client");
        const std::string group = app.store().groups().create(std::string("Reviews"), std::nullopt);
        app.store().groups().assign(grouped.id(), group);
    }

    void walkEveryScreen() {
        // The set-up banner and a toast over the sidebar's foot.
        app.storeParts().agentSetup().setBannerAgents({AgentKind::claude});
        app.store().window().flash("Copied the resume command");
        QWidget* banner = app.window().findChild<QWidget*>("setupBanner");
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(spinUntil([&] { return banner->isVisible() && sidebar().toast()->isVisible(); }));
        walk(app.window(), "main-window");

        // The overlays, each with rows and its message.
        for (const auto& [overlay, query, name] :
             {std::tuple{Overlay::palette, "new", "palette"}, std::tuple{Overlay::switcher, "", "switcher"},
              std::tuple{Overlay::search, "e", "search-message"}, std::tuple{Overlay::search, "xyzzy", "search-none"},
              std::tuple{Overlay::search, "exit", "search-hits"}}) {
            ASSERT_NE(openSheet(overlay), nullptr) << name;
            overlaySheet()->field()->setText(QString::fromUtf8(query));
            walk(app.window(), name);
            closeSheet(overlay);
        }
        // The empty field's placeholder.
        ASSERT_NE(openSheet(Overlay::switcher), nullptr);
        walk(app.window(), "switcher-placeholder");
        closeSheet(Overlay::switcher);

        for (const auto& [overlay, name] :
             {std::pair{Overlay::grid, "overview"}, std::pair{Overlay::profiles, "profiles"},
              std::pair{Overlay::acknowledgements, "acknowledgements"},
              std::pair{Overlay::rowLayoutIntro, "row-layout-intro"},
              std::pair{Overlay::claudeHooksPrompt, "agent-setup"}}) {
            QDialog* sheet = openSheet(overlay);
            ASSERT_NE(sheet, nullptr) << name;
            walk(*sheet, name);
            closeSheet(overlay);
        }

        // Every page of the Welcome window.
        QDialog* welcome = openSheet(Overlay::onboarding);
        ASSERT_NE(welcome, nullptr);
        auto* next = welcome->findChild<QAbstractButton*>("onboardingNext");
        ASSERT_NE(next, nullptr);
        for (int page = 0;; ++page) {
            ASSERT_LT(page, 20);
            walk(*welcome, "welcome-" + std::to_string(page));
            if (next->text() == "Get Started")
                break;
            next->click();
        }
        closeSheet(Overlay::onboarding);

        // Settings, the whole form as it scrolls.
        app.actions().showSettings();
        QWidget* settings = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (settings = topLevelNamed("settings")) != nullptr; }));
        walk(*settings, "settings");
        auto* form = settings->findChild<QWidget*>("settingsForm");
        ASSERT_NE(form, nullptr);
        walk(*form, "settings-form");
        settings->close();

        app.actions().toggleSummon();
        QWidget* panel = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (panel = topLevelNamed("summonPanel")) != nullptr; }));
        walk(*panel, "spawn-command");
        app.actions().toggleSummon();

        // The hover card of the working session, as the overlay draws it.
        Session& working = *app.store().sessions()[0];
        preview().setSessionID(working.id());
        ASSERT_TRUE(spinUntil([&] { return overlay().card() != nullptr; }));
        PaintedBy card;
        const SessionPreview& shown = *overlay().card();
        card.resize(int(SessionPreview::width) + 16, int(shown.height()) + 16);
        card.paint = [&](QPainter& p) {
            p.fillRect(card.rect(), app.config().theme().surface());
            shown.paint(p, QPointF(8, 8));
        };
        walk(card, "hover-card");
        preview().setSessionID(std::nullopt);

        // The menus of the menu bar.
        for (QAction* top : app.window().menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu)
                continue;
            emit menu->aboutToShow();
            menu->adjustSize();
            menu->ensurePolished();
            walk(*menu, "menu-" + top->text().toStdString());
        }
    }
};

TEST_F(TextContrastInApp, EveryTextOfEveryScreenReadsInEveryTheme) {
    app.window().resize(1200, 760);
    ASSERT_TRUE(shown());
    populate();
    for (const Theme& theme : Theme::all()) {
        SCOPED_TRACE(theme.id);
        app.config().setThemeID(theme.id);
        drainMainQueue();
        walkEveryScreen();
        if (HasFatalFailure())
            return;
    }

    // With no session, the empty state.
    std::vector<std::string> ids;
    for (const auto& s : app.store().sessions())
        ids.push_back(s->id());
    for (const std::string& id : ids)
        app.storeParts().lifecycle().close(id, false, /*skipConfirm=*/true);
    ASSERT_TRUE(spinUntil([&] { return app.store().sessions().empty(); }));
    for (const Theme& theme : Theme::all()) {
        app.config().setThemeID(theme.id);
        drainMainQueue();
        walk(app.window(), "empty");
    }

    EXPECT_GT(measured, 500) << "the walk reached fewer texts than the screens hold";
    // The walk reached the texts a new user met below the minimum before.
    for (const char* name : {"setupBannerBody", "sectionFooter", "summonPanel", "emptyStateText", "emptyStateButton",
                             "onboardingSkip", "overlayField", "missionTile", "rowLayoutLanes"}) {
        bool reached = false;
        for (const std::string& painter : painters)
            reached = reached || painter.find(name) != std::string::npos;
        EXPECT_TRUE(reached) << "the walk never measured a text of " << name;
    }
    std::string all;
    for (const std::string& f : failures)
        all += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts read below their minimum:" << all;
}

} // namespace
} // namespace zorvik::test
