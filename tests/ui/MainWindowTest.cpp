#include "UiTestSupport.h"
#include "ui/ContentView.h"
#include "ui/EmptyStateView.h"
#include "ui/LayoutView.h"
#include "ui/MainWindow.h"
#include "ui/PaneView.h"
#include "ui/ResizeHandle.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowPrefs.h"
#include "ui/quick/QuickTerminalView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>

#include <map>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct MainWindowTest : ::testing::Test, UiFixture {
    MainWindow window{parts, *config, actions};
    ContentView& content = window.content();

    MainWindowTest() {
        window.resize(1000, 600);
        window.show();
    }
};

TEST_F(MainWindowTest, IsTheMainWindowWithItsMinimumSize) {
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.minimumSize(), QSize(700, 400));
}

TEST_F(MainWindowTest, WithoutLayoutShowsTheEmptyStateWhoseButtonStartsASession) {
    ASSERT_NE(content.emptyState(), nullptr);
    EXPECT_EQ(content.layoutView(), nullptr);
    EXPECT_EQ(findNamed<QLabel>(&content, "emptyStateText")->text(), "No sessions");
    QPushButton* button = content.emptyState()->button();
    EXPECT_EQ(button->text(), "New Session");
    button->click();
    EXPECT_EQ(spawned, 1);
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    EXPECT_FALSE(spawnedProfiles[0]);
}

// Notes every empty state that is shown, anywhere in the application.
struct EmptyStateShows : QObject {
    int count = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->objectName() == "emptyState")
            ++count;
        return false;
    }
};

// A launch opens its first session as the window appears: the column goes
// straight to that session, with no empty state built and shown on the way.
// A window that opens none shows the empty state from its first frame.
TEST(MainWindowFirstShow, TheEmptyStateIsBuiltOnlyWhenTheAppearanceOpensNoSession) {
    for (const bool opensSession : {true, false}) {
        SCOPED_TRACE(opensSession ? "opens a session" : "opens none");
        UiFixture f;
        EmptyStateShows shows;
        qApp->installEventFilter(&shows);
        MainWindow window{f.parts, *f.config, f.actions};
        if (opensSession)
            window.onAppear = [&f] {
                f.addAll({"a"});
                f.store.setLayout(Layout::leaf("a"));
            };
        window.resize(1000, 600);
        window.show();
        qApp->removeEventFilter(&shows);
        EXPECT_EQ(shows.count, opensSession ? 0 : 1);
        EXPECT_EQ(window.content().emptyState() != nullptr, !opensSession);
        EXPECT_EQ(window.content().layoutView() != nullptr, opensSession);
    }
}

// A window still hidden (the new version of a live update builds its panes
// before it shows) whose last session ends: the column lets go of the panes
// before they are deleted and keeps its top bare, with no empty state, until
// the window shows. Placing the deleted panes again would crash.
TEST(MainWindowHidden, TheLastSessionEndingLeavesTheColumnNoDeletedPanesToPlace) {
    UiFixture f;
    MainWindow window{f.parts, *f.config, f.actions};
    window.resize(1000, 600);
    ContentView& content = window.content();
    PaneColumn* column = content.paneColumn();
    f.add("a");
    f.store.setLayout(Layout::leaf("a"));
    f.store.setFocusedSessionID("a");
    ASSERT_NE(content.layoutView(), nullptr);
    EXPECT_EQ(column->paneArea(), content.layoutView());

    f.store.setLayout(std::nullopt);
    EXPECT_EQ(content.layoutView(), nullptr);
    EXPECT_EQ(content.emptyState(), nullptr);
    EXPECT_EQ(column->paneArea(), nullptr);
    column->resize(column->width() + 10, column->height() + 10); // lays the column out again

    window.show();
    ASSERT_NE(content.emptyState(), nullptr);
    EXPECT_EQ(column->paneArea(), content.emptyState());
}

TEST_F(MainWindowTest, OneLeafIsABarePaneTwoLeavesGetHeaders) {
    addAll({"a", "b"});
    store.setLayout(Layout::leaf("a"));
    ASSERT_NE(content.layoutView(), nullptr);
    ASSERT_EQ(content.layoutView()->panes().size(), 1u);
    EXPECT_FALSE(content.layoutView()->panes()[0]->showsHeader());
    EXPECT_EQ(content.emptyState(), nullptr);

    showSideBySide("a", "b");
    const auto& panes = content.layoutView()->panes();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_TRUE(panes[0]->showsHeader());
    EXPECT_TRUE(panes[1]->showsHeader());
    EXPECT_EQ(panes[0]->sessionID(), "a"); // the first child on the left
    auto* split = findNamed<QSplitter>(content.layoutView(), "split");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->orientation(), Qt::Horizontal);
    EXPECT_EQ(panes[1]->header()->findChild<QLabel*>("paneTitle")->text().toStdString(), get("b").displayTitle());
}

TEST_F(MainWindowTest, ClickingAHeaderFocusesItsSessionAndTheCloseButtonAsksTheStore) {
    addAll({"a", "b"});
    showSideBySide("a", "b");
    store.setFocusedSessionID("a");
    PaneView* second = content.layoutView()->panes()[1];
    EXPECT_FALSE(second->isFocused());
    press(second->header(), QPoint(40, 5));
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("b"));
    EXPECT_TRUE(second->isFocused());

    // While the quick terminal has the keyboard no pane is focused.
    store.window().setQuickTerminalFocused(true);
    EXPECT_FALSE(second->isFocused());

    second->findChild<QWidget*>("paneClose")->metaObject()->invokeMethod(second->findChild<QWidget*>("paneClose"),
                                                                          "click");
    EXPECT_EQ(closed, std::vector<std::string>{"b"});
}

TEST_F(MainWindowTest, ALeafWithoutItsSessionIsAnEmptyArea) {
    add("a");
    showSideBySide("a", "gone");
    EXPECT_EQ(content.layoutView()->panes().size(), 1u);
    EXPECT_NE(findNamed<QWidget>(content.layoutView(), "missingPane"), nullptr);
}

TEST_F(MainWindowTest, PanesAreKeptWhenOnlyASessionChanges) {
    addAll({"a", "b"});
    showSideBySide("a", "b");
    PaneView* before = content.layoutView()->panes()[0];
    get("a").setCustomName("renamed");
    EXPECT_EQ(content.layoutView()->panes()[0], before);
    EXPECT_EQ(before->header()->findChild<QLabel*>("paneTitle")->text(), "renamed");
}

// Stands in for a terminal view and counts its repaints.
struct PaintCounter final : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(MainWindowTest, AStoreChangeRepaintsThePaneHeaderNotTheTerminals) {
    std::map<std::string, PaintCounter*> terminals;
    actions.terminalWidget = [&](Session& s) -> QWidget* {
        auto* w = new PaintCounter;
        terminals[s.id()] = w;
        return w;
    };
    addAll({"a", "b"});
    showSideBySide("a", "b");
    ASSERT_TRUE(spinUntil([&] { return terminals["a"] && terminals["a"]->paints > 0; }));
    drainMainQueue();
    const int before = terminals["a"]->paints;
    auto* title = content.layoutView()->panes()[1]->header()->findChild<QLabel*>("paneTitle");
    get("b").setCustomName("renamed");
    get("b").agent().setStatus(waiting(SessionState::perm, 1));
    store.setFocusedSessionID("b");
    drainMainQueue();
    EXPECT_EQ(title->text(), "renamed");
    EXPECT_EQ(terminals["a"]->paints, before);
}

// The close button never closes a session: it hides the window when the
// application says so (a tray holds it) and keeps it otherwise.
TEST_F(MainWindowTest, CloseButtonAsksTheApplicationAndClosesNoSession) {
    addAll({"a", "b", "c"});
    store.setFocusedSessionID("b");
    const struct {
        const char* what;
        std::optional<bool> answer; // none: no hook
        bool hides;
    } rows[] = {{"tray holds it", true, true}, {"quit refused", false, false}, {"no hook", std::nullopt, true}};
    for (const auto& r : rows) {
        window.show();
        int asked = 0;
        if (r.answer)
            window.closeRequested = [&] { ++asked; return *r.answer; };
        else
            window.closeRequested = nullptr;
        EXPECT_EQ(window.close(), r.hides) << r.what;
        EXPECT_EQ(window.isVisible(), !r.hides) << r.what;
        EXPECT_EQ(asked, r.answer ? 1 : 0) << r.what;
        EXPECT_TRUE(closed.empty()) << r.what;
        EXPECT_EQ(store.sessions().size(), 3u);
    }
}

// The title names the focused session so window lists tell windows apart.
TEST_F(MainWindowTest, TitleNamesTheFocusedSession) {
    EXPECT_EQ(window.windowTitle(), "Zorvik");
    add("a").setCustomName("Release");
    add("b").setCustomName("Docs");
    store.setFocusedSessionID("a");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Release \u2014 Zorvik"));
    get("a").setCustomName("Release 2");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Release 2 \u2014 Zorvik"));
    store.setFocusedSessionID("b");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Docs \u2014 Zorvik"));
}

TEST_F(MainWindowTest, SidebarDividerClampsAndIsRemembered) {
    ResizeHandle* handle = content.sidebarHandle();
    EXPECT_EQ(content.sidebar()->width(), 260);
    press(handle, QPoint(3, 50));
    move(handle, QPoint(1003, 50));
    EXPECT_EQ(content.sidebar()->width(), 620);
    EXPECT_DOUBLE_EQ(WindowPrefs::sidebarWidth(), 620); // stored during the drag
    move(handle, QPoint(-997, 50));
    EXPECT_EQ(content.sidebar()->width(), 170);
    release(handle, QPoint(-997, 50));
    EXPECT_DOUBLE_EQ(WindowPrefs::sidebarWidth(), 170);
    ASSERT_TRUE(WindowPrefs::waitForWrites()); // written on a thread of its own
    QSettings file(QString::fromStdString(WindowPrefs::path().string()), QSettings::IniFormat);
    EXPECT_DOUBLE_EQ(file.value("sidebarWidth").toDouble(), 170);

    // A new window starts at the remembered width.
    MainWindow again(parts, *config, actions);
    EXPECT_EQ(again.content().sidebar()->width(), 170);
}

TEST_F(MainWindowTest, QuickTerminalSlotTakesItsShareOfTheColumn) {
    add("a");
    store.setLayout(Layout::leaf("a"));
    store.setFocusedSessionID("a");
    QWidget quick;
    actions.quickTerminalWidget = [&] { return &quick; };
    store.window().setQuickTerminalOpenFor({"a"});
    PaneColumn* column = content.paneColumn();
    QuickTerminalView* panel = content.quickTerminalView();
    ASSERT_EQ(column->quickTerminal(), panel);
    ASSERT_EQ(panel->terminal(), &quick);
    EXPECT_TRUE(panel->isAncestorOf(&quick));
    const int total = column->height();
    EXPECT_EQ(panel->height(), static_cast<int>(std::lround(0.32 * total)));
    EXPECT_EQ(panel->geometry().bottom(), total - 1);
    // The terminal fills what the header leaves.
    EXPECT_EQ(quick.geometry().top(), panel->header()->geometry().bottom() + 1);
    EXPECT_EQ(quick.geometry().bottom(), panel->height() - 1);

    // Dragging the divider up by 300 in a 600 high column stops at 42 %.
    column->resize(column->width(), 600);
    ResizeHandle* handle = column->handle();
    press(handle, QPoint(10, 3));
    move(handle, QPoint(10, -297));
    release(handle, QPoint(10, -297));
    EXPECT_DOUBLE_EQ(WindowPrefs::quickTerminalFraction(), 0.42);
    EXPECT_EQ(panel->height(), 252);

    store.window().setQuickTerminalOpenFor({});
    EXPECT_EQ(column->quickTerminal(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->terminal(), nullptr);
    EXPECT_EQ(quick.parent(), nullptr); // handed back, not deleted
}

TEST_F(MainWindowTest, ShowingTheWindowAsksForTheFirstRunSheet) {
    actions.firstRunSheets = true;
    MainWindow fresh(parts, *config, actions);
    fresh.show();
    EXPECT_TRUE(store.window().isOpen(Overlay::onboarding));
}

// A launch holds its first-run sheet until its first prompt is on screen:
// the flag stays up, a sheet the user asks for meanwhile still comes at
// once, and the held one follows when the hold ends and that one is gone.
TEST_F(MainWindowTest, AHeldSheetWaitsAndTheOthersGoOn) {
    window.sheets().holdBack({Overlay::onboarding});
    store.window().setOpen(Overlay::onboarding, true);
    EXPECT_EQ(window.sheets().shown(), nullptr);
    EXPECT_TRUE(store.window().isOpen(Overlay::onboarding));

    store.window().setOpen(Overlay::palette, true);
    EXPECT_EQ(window.sheets().shownOverlay(), Overlay::palette);
    window.sheets().holdBack({});
    EXPECT_EQ(window.sheets().shownOverlay(), Overlay::palette);
    store.window().setOpen(Overlay::palette, false);
    EXPECT_EQ(window.sheets().shownOverlay(), Overlay::onboarding);
}

TEST_F(MainWindowTest, WithoutTheFirstRunSheetsNoFlagIsLeftUpToHoldTheOtherSheetsBack) {
    // The window made by the fixture was shown without the sheets.
    EXPECT_FALSE(store.window().isOpen(Overlay::onboarding));
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
    config->setOnboardingSeen(true);
    MainWindow again(parts, *config, actions);
    again.show();
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
}

// Where no window manager keeps a dialog above its window, bringing the
// window forward must not bury its sheet under it.
TEST_F(MainWindowTest, RaisingTheWindowRaisesItsSheetAfterIt) {
    actions.firstRunSheets = true;
    MainWindow fresh(parts, *config, actions);
    fresh.show();
    ASSERT_TRUE(spinUntil([&] { return fresh.sheets().shown() != nullptr; }));
    QDialog* sheet = fresh.sheets().shown();
    struct Raises : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::ZOrderChange;
            return false;
        }
    } raises;
    sheet->installEventFilter(&raises);
    fresh.raise();
    EXPECT_GE(raises.count, 1);
    sheet->removeEventFilter(&raises);
}

} // namespace
} // namespace zorvik::test
