// Every window of the running application on a small screen: the suite
// runs at scale 2 on the X server of the run (1000 pixels high, so 500
// points, and no window manager), where the first-launch Welcome window,
// Acknowledgements and the main window would be taller than the screen.
// Each opens wholly inside the screen's free area with every button
// outside a scrolling list in view; a grab of the screen shows each.
#include "../InAppFixture.h"
#include "models/SessionLifecycle.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "ui/SheetPresenter.h"
#include "ui/sidebar/NewSessionButton.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <string>

namespace zorvik::test {
namespace {

struct WindowsOnSmallScreen : InAppFixture {
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display";
        ASSERT_LT(available().height(), 580) << "the screen must be shorter than the Welcome window at this scale";
    }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    static bool insideScrollingList(const QWidget* w, const QWidget* window) {
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(p))
                return true;
        return false;
    }

    // The window wholly on the free area, and each of its buttons outside a
    // scrolling list wholly in view.
    static void expectWhollyOnScreen(QWidget& window, const std::string& name) {
        SCOPED_TRACE(name);
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(available().contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height() << " on "
            << available().width() << "×" << available().height();
        int checked = 0;
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(&window) || insideScrollingList(b, &window))
                continue;
            ++checked;
            const std::string which = (b->objectName().isEmpty() ? b->text() : b->objectName()).toStdString();
            EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << which << " is cut off";
            EXPECT_TRUE(available().contains(QRect(b->mapToGlobal(QPoint()), b->size()))) << which << " is off screen";
        }
        RecordProperty(name + " buttons", checked);
    }

    // On "Choose what each row shows" the editor scrolls in its own frame:
    // the page beside it does not scroll too, the title has room above it
    // and the editor's frame ends above the buttons.
    static void expectRowsPageFits(QWidget& welcome) {
        auto* editor = welcome.findChild<QAbstractScrollArea*>("rowsEditorScroll");
        if (!editor || !editor->isVisible())
            return;
        int bars = 0;
        for (QScrollBar* bar : welcome.findChildren<QScrollBar*>())
            if (bar->isVisible() && bar->orientation() == Qt::Vertical)
                ++bars;
        EXPECT_EQ(bars, 1) << "a scroll bar beside the editor's";
        EXPECT_TRUE(editor->verticalScrollBar()->isVisible());
        const auto inWelcome = [&](const QWidget* w) { return QRect(w->mapTo(&welcome, QPoint()), w->size()); };
        for (QLabel* title : welcome.findChildren<QLabel*>("pageTitle"))
            if (title->isVisible())
                EXPECT_GE(inWelcome(title).top(), 8) << "the title stands against the top";
        const QWidget* stage = welcome.findChild<QWidget*>("onboardingStage");
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(inWelcome(stage).contains(inWelcome(editor))) << "the editor's frame is cut";
    }

    static void grabScreen(const std::string& name) {
        drainMainQueue();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(QString(ZORVIK_BINARY_DIR) + "/screenshots/small-screen-" +
                              QString::fromStdString(name) + ".png"));
    }

    static bool exposed(QWidget* w) {
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    }

    // The sheet the window shows for `overlay`, opened and on screen (a
    // window of its own, or a panel inside the main window).
    QDialog* openSheet(Overlay overlay) {
        app.store().window().setOpen(overlay, true);
        QDialog* sheet = nullptr;
        const bool up = spinUntil([&] {
            sheet = app.window().sheets().shown();
            return sheet && (sheet->isWindow() ? exposed(sheet) : sheet->isVisible());
        });
        return up && settleAnimations(*sheet) ? sheet : nullptr;
    }
    void closeSheet(Overlay overlay) {
        app.store().window().setOpen(overlay, false);
        EXPECT_TRUE(spinUntil([&] { return !app.window().sheets().shown(); }));
    }

    static QWidget* topLevelNamed(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name)
                return w;
        return nullptr;
    }

    // Runs `open`, which shows a modal box and waits for it; `look` runs
    // on the box once it is on screen, then the box is closed.
    static void whileModal(const std::function<void()>& open, const std::function<void(QMessageBox&)>& look) {
        bool looked = false;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            const bool up = spinUntil([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return exposed(box);
            });
            EXPECT_TRUE(up) << "the box never showed";
            if (!up)
                return;
            look(*box);
            looked = true;
            box->reject();
        });
        open();
        EXPECT_TRUE(looked);
    }
};

TEST_F(WindowsOnSmallScreen, TheMainWindowAndEverySheetOpenWhollyOnTheScreen) {
    ASSERT_TRUE(shown());
    expectWhollyOnScreen(app.window(), "main window");
    grabScreen("main");

    const struct {
        Overlay overlay;
        const char* name;
    } sheets[] = {
        {Overlay::acknowledgements, "acknowledgements"},
        {Overlay::profiles, "profiles"},
        {Overlay::rowLayoutIntro, "row-layout-intro"},
        {Overlay::claudeHooksPrompt, "agent-setup"},
        {Overlay::grid, "overview"},
    };
    for (const auto& s : sheets) {
        QDialog* sheet = openSheet(s.overlay);
        ASSERT_NE(sheet, nullptr) << s.name;
        expectWhollyOnScreen(*sheet, s.name);
        grabScreen(s.name);
        closeSheet(s.overlay);
    }
}

TEST_F(WindowsOnSmallScreen, EveryPageOfTheWelcomeWindowKeepsItsButtonsOnTheScreen) {
    ASSERT_TRUE(shown());
    QDialog* welcome = openSheet(Overlay::onboarding);
    ASSERT_NE(welcome, nullptr);
    auto* next = welcome->findChild<QAbstractButton*>("onboardingNext");
    ASSERT_NE(next, nullptr);
    for (int page = 0; next->text() != "Get Started"; ++page) {
        ASSERT_LT(page, 20) << "the pages never ended";
        expectWhollyOnScreen(*welcome, "welcome page " + std::to_string(page));
        expectRowsPageFits(*welcome);
        grabScreen("welcome-" + std::to_string(page));
        next->click();
        ASSERT_TRUE(settleAnimations(*welcome));
    }
    expectWhollyOnScreen(*welcome, "welcome last page");
    grabScreen("welcome-last");
    next->click();
    EXPECT_TRUE(spinUntil([&] { return !app.window().sheets().shown(); }));
}

TEST_F(WindowsOnSmallScreen, SettingsTheSpawnPanelAndTheBoxesOpenWhollyOnTheScreen) {
    ASSERT_TRUE(shown());
    app.actions().showSettings();
    QWidget* settings = nullptr;
    ASSERT_TRUE(spinUntil([&] { return exposed(settings = topLevelNamed("settings")); }));
    expectWhollyOnScreen(*settings, "settings");
    grabScreen("settings");
    settings->close();
    // The main window takes the keyboard back (and, with no window manager
    // to keep the panel above, would cover a panel shown before that).
    ASSERT_TRUE(spinUntil([&] { return app.window().isActiveWindow(); }));

    app.actions().toggleSummon();
    QWidget* panel = nullptr;
    ASSERT_TRUE(spinUntil([&] { return exposed(panel = topLevelNamed("summonPanel")); }));
    expectWhollyOnScreen(*panel, "spawn command");
    // No compositing manager runs here: the panel's corners are drawn, not
    // left to show black.
    const auto onScreen = [&](QPoint local) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return screen.pixelColor((panel->mapToGlobal(local) - QGuiApplication::primaryScreen()->geometry().topLeft()) *
                                 screen.devicePixelRatio());
    };
    const QString surface = app.config().theme().surface().name();
    EXPECT_TRUE(spinUntil([&] { return onScreen(QPoint(4, 4)).name() == surface; }))
        << "the card fills its corner: " << onScreen(QPoint(4, 4)).name().toStdString();
    EXPECT_NE(onScreen(QPoint(0, 0)), QColor(Qt::black)) << "a black corner";
    grabScreen("spawn-command");
    app.actions().toggleSummon();

    whileModal([&] { app.actions().showAbout(); }, [](QMessageBox& box) {
        expectWhollyOnScreen(box, "about");
        grabScreen("about");
    });

    // Closing a session that runs a program asks first.
    Session& s = *app.store().sessions()[0];
    s.terminal().sendAsTyped("sleep 120\n");
    ASSERT_TRUE(spinUntil([&] { return app.storeParts().lifecycle().sessionsRunningPrograms() > 0; }));
    whileModal([&] { app.storeParts().lifecycle().close(s.id()); }, [](QMessageBox& box) {
        expectWhollyOnScreen(box, "close question");
        grabScreen("close-question");
    });
    s.terminal().sendAsTyped("\x03");
}

// The overlays stand over the panes, so the sidebar's "+ New Session" and
// the rest of its header stay in view, however few points wide the window.
TEST_F(WindowsOnSmallScreen, TheOverlaysLeaveTheSidebarsNewSessionButtonInView) {
    ASSERT_TRUE(shown());
    auto* button = sidebar().findChild<NewSessionButton*>();
    ASSERT_NE(button, nullptr);
    const QRect buttonFrame(button->mapTo(&app.window(), QPoint()), button->size());
    for (const auto& [overlay, name] : {std::pair{Overlay::switcher, "switcher"}, std::pair{Overlay::palette, "palette"},
                                        std::pair{Overlay::search, "search"}}) {
        QDialog* sheet = openSheet(overlay);
        ASSERT_NE(sheet, nullptr) << name;
        const QRect sheetFrame = sheet->geometry();
        EXPECT_FALSE(sheetFrame.intersects(buttonFrame)) << name << " covers the button";
        EXPECT_TRUE(app.window().rect().contains(sheetFrame)) << name << " leaves the window";
        grabScreen(std::string("overlay-") + name);
        closeSheet(overlay);
    }
}

} // namespace
} // namespace zorvik::test
