/*
 * Drives the application's menus through a bare QMenuBar and checks what a choice does to the
 * shared store, the config or the callbacks a test plugs into actions. Items are found by their
 * visible title, or by object name where the title changes, and are then triggered directly, with
 * no menu popped up on screen. Where a menu refreshes as it opens, the test emits aboutToShow by
 * hand. Tests that need a window, such as full screen and the terminal's own menu, build a second
 * ZorvikCommands on that window's menu bar.
 */
#include "UiTestSupport.h"
#include "ui/ZorvikCommands.h"
#include "terminal/SessionTerminalView.h"

#include <QApplication>
#include <QClipboard>

#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// The order here matters: the UiFixture base is built first, so store, config and actions exist
// when commands takes them, and bar is declared before commands because commands is built on it
// and must be destroyed first.
struct CommandsTest : ::testing::Test, UiFixture {
    QMenuBar bar;
    ZorvikCommands commands{store, *config, actions, bar};

    // Matches the whole title exactly and gives null when no menu has it.
    QMenu* menu(const QString& title) {
        for (QAction* a : bar.actions())
            if (a->text() == title)
                return a->menu();
        return nullptr;
    }
    // Looks only at the menu's direct items, so the contents of a submenu are not found. The title
    // must match in full, including a tab and the chord text after it, as in "Session
    // 3\tCtrl+Shift+3". Hidden items match too.
    QAction* item(const QString& menuTitle, const QString& title) {
        QMenu* m = menu(menuTitle);
        if (!m)
            return nullptr;
        for (QAction* a : m->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    // A failed ASSERT returns from this helper only, so the calling test runs on after the failure
    // is noted. Triggering goes through QAction, which ignores the call on an item that has been
    // disabled; tests use that to show that a greyed item does nothing.
    void choose(const QString& menuTitle, const QString& title) {
        QAction* a = item(menuTitle, title);
        ASSERT_NE(a, nullptr) << title.toStdString();
        a->trigger();
    }
};

// Every menu in order, with each item's title and its mapped chord
// ("-" a separator; "" no shortcut).
TEST_F(CommandsTest, MenuTreeHoldsEveryItemWithItsMappedShortcut) {
    addAll({"a", "b", "c"}); // the Go menu lists a numbered item for each
    // Some titles carry a chord after a tab. "Spawn Command…" shows Super there while its real
    // shortcut reads Meta in portable text. The numbered sessions have only the text and an empty
    // shortcut, since the chord itself belongs to the separate sessionKey actions; two active
    // actions with one chord would be ambiguous to Qt.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> expected = {
        {"Zorvik Terminal",
         {{"About Zorvik Terminal", ""},
          {"Check for Updates…", ""},
          {"-", ""},
          {"Settings…", "Ctrl+,"},
          {"-", ""},
          {"Quit Zorvik Terminal", "Ctrl+Shift+Q"}}},
        {"File",
         {{"New Session", "Ctrl+Shift+T"},
          {"New Claude Session", "Ctrl+Alt+Shift+T"},
          {"Launch Session with Profile", ""},
          {"-", ""},
          {"Close Window", "Ctrl+Shift+W"}}},
        {"Edit",
         {{"Cut", "Ctrl+Shift+X"}, {"Copy", "Ctrl+Shift+C"}, {"Paste", "Ctrl+Shift+V"}, {"Select All", "Ctrl+Shift+A"}}},
        {"View",
         {{"Increase Font Size", "Ctrl+Shift+="},
          {"Decrease Font Size", "Ctrl+Shift+-"},
          {"Reset Font Size", "Ctrl+Shift+0"},
          {"-", ""},
          {"Enter Full Screen", "F11"}}},
        {"Session",
         {{"Find in Session…", "Ctrl+Shift+F"},
          {"Search All Sessions…", "Ctrl+Alt+Shift+F"},
          {"Clear Scrollback", "Ctrl+Alt+Shift+K"},
          {"-", ""},
          {"Quick Terminal", "Ctrl+`"},
          {"-", ""},
          {"Scroll Back", "Ctrl+Alt+Shift+Up"},
          {"Scroll Forward", "Ctrl+Alt+Shift+Down"},
          {"Scroll to Top", "Ctrl+Alt+Shift+Home"},
          {"Scroll to Bottom", "Ctrl+Alt+Shift+End"},
          {"-", ""},
          {"Close Session", ""}}},
        {"Go",
         {{"Command Palette…", "Ctrl+Alt+Shift+P"},
          {"Quick Switcher…", "Ctrl+Shift+K"},
          {"Session Overview", "Ctrl+Shift+Return"},
          {"Next Session Needing You", "Ctrl+Alt+Shift+J"},
          {"Spawn Command…\tCtrl+Alt+Super+N", "Meta+Ctrl+Alt+N"},
          {"-", ""},
          {"Next Session", "Ctrl+PgDown"},
          {"Previous Session", "Ctrl+PgUp"},
          {"Next Group", "Ctrl+Shift+PgDown"},
          {"Previous Group", "Ctrl+Shift+PgUp"},
          {"-", ""},
          {"Session 1\tCtrl+Shift+1", ""},
          {"Session 2\tCtrl+Shift+2", ""},
          {"Session 3\tCtrl+Shift+3", ""}}},
        {"Help", {{"Welcome to Zorvik", ""}, {"-", ""}, {"Acknowledgements", ""}}},
    };
    // This has to stop the test on a mismatch, because the loop below indexes the bar by positions
    // in the expected table.
    ASSERT_EQ(bar.actions().size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        QAction* top = bar.actions()[static_cast<qsizetype>(m)];
        EXPECT_EQ(top->text().toStdString(), expected[m].first);
        std::vector<std::pair<std::string, std::string>> got;
        for (QAction* a : top->menu()->actions()) {
            // Hidden items are left out, so the table lists what a user would see in the open
            // menu.
            if (!a->isVisible())
                continue;
            got.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(),
                             a->shortcut().toString(QKeySequence::PortableText).toStdString());
        }
        // Whole lists are compared, so a moved item fails just as a missing one does.
        EXPECT_EQ(got, expected[m].second) << expected[m].first;
    }
    // Only the update check is greyed out: this build has no updater.
    EXPECT_FALSE(item("Zorvik Terminal", "Check for Updates…")->isEnabled());
    EXPECT_TRUE(item("Go", "Session 3\tCtrl+Shift+3")->isEnabled());
}

// The chord Ctrl+Alt+Shift+T goes to one agent item: to Codex when it is the only agent found, to
// Claude when Claude is there as well.
TEST_F(CommandsTest, AgentItemsFollowTheAgentsFound) {
    commands.setInstalledAgents({AgentKind::codex});
    EXPECT_EQ(item("File", "New Claude Session"), nullptr);
    ASSERT_NE(item("File", "New Codex Session"), nullptr);
    EXPECT_EQ(item("File", "New Codex Session")->shortcut().toString(), "Ctrl+Alt+Shift+T");

    // Antigravity is named first here, yet the menu is expected to show Claude, Codex,
    // Antigravity.
    commands.setInstalledAgents({AgentKind::antigravity, AgentKind::claude, AgentKind::codex});
    std::vector<QString> titles;
    for (QAction* a : menu("File")->actions())
        if (a->text().startsWith("New "))
            titles.push_back(a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"New Session", "New Claude Session", "New Codex Session",
                                            "New Antigravity Session"}));
    // Codex held the chord a moment ago; it has to give it up now that Claude is back, or two
    // items would share it.
    EXPECT_TRUE(item("File", "New Codex Session")->shortcut().isEmpty());

    choose("File", "New Antigravity Session");
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    // Each entry may be empty, so it is checked before the lines below look inside.
    ASSERT_TRUE(spawnedProfiles[0]);
    EXPECT_EQ(spawnedProfiles[0]->command, std::optional<std::string>("agy"));
    EXPECT_EQ(spawnedProfiles[0]->name, "agy");
    EXPECT_EQ(spawnedProfiles[0]->cwd, config->defaultDirectory());
}

// The Go menu lists a numbered item for each session there is (nine at
// most); the nine keys stay the window's, and the key of a session that is
// not there moves nothing and rings the error bell.
TEST_F(CommandsTest, SessionNumbersFocusByDisplayOrderAndAMissingOneRingsTheBell) {
    int bells = 0;
    actions.errorBell = [&] { ++bells; };
    // The tab is what tells a numbered item from "Session Overview", which begins with the same
    // word. Only the part before the tab is kept.
    const auto listed = [&] {
        std::vector<std::string> titles;
        for (QAction* a : menu("Go")->actions())
            if (a->isVisible() && a->text().startsWith("Session ") && a->text().contains('\t'))
                titles.push_back(a->text().section('\t', 0, 0).toStdString());
        return titles;
    };
    EXPECT_TRUE(listed().empty());
    addAll({"a", "b", "c", "d"});
    // The numbers follow this order and not the order of adding: 1 is c, 2 is a, 3 is b and 4 is
    // d.
    store.setOrder({"c", "a", "b", "d"});
    emit menu("Go")->aboutToShow();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Session 1", "Session 2", "Session 3", "Session 4"}));
    store.setFocusedSessionID("b");

    struct Case {
        int n;
        std::optional<std::string> focused;
        int bells;
    };
    // The rows run in sequence, each starting from the focus and the bell count the last one left.
    // With c, a, b, d on show, 8 finds nothing, so b stays focused and the first bell rings; 1 and
    // 4 move to c and d silently; 5 and 9 bring the count to 3; 2 moves to a and leaves it there.
    const Case cases[] = {{8, "b", 1}, {1, "c", 1}, {4, "d", 1}, {5, "d", 2}, {9, "d", 3}, {2, "a", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // The key actions hang on the bar under their own names and exist for all the numbers
        // tried, including 5, 8 and 9, which have no session.
        auto* key = bar.findChild<QAction*>(QString("sessionKey%1").arg(c.n));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->shortcut().toString(QKeySequence::PortableText), QString("Ctrl+Shift+%1").arg(c.n));
        key->trigger();
        EXPECT_EQ(store.focusedSessionID(), c.focused);
        EXPECT_EQ(bells, c.bells);
    }
    // The menu item must act like the key: focus is on a after the last row, and the third session
    // is b.
    choose("Go", "Session 3\tCtrl+Shift+3");
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("b"));

    // A closed session leaves the menu.
    store.list().remove("d");
    emit menu("Go")->aboutToShow();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Session 1", "Session 2", "Session 3"}));
}

TEST_F(CommandsTest, FontSizeStepsStopAt24And9AndResetTo13) {
    // A step is one point and the range is 9 to 24. From 13.5 an increase gives 14.5, so halves
    // are kept; from 30 an increase ends at 24, and from 5 a decrease ends at 9.
    struct Case {
        double from;
        const char* item;
        double to;
    } cases[] = {
        {24, "Increase Font Size", 24},   {9, "Decrease Font Size", 9},   {13.5, "Increase Font Size", 14.5},
        {30, "Increase Font Size", 24},   {5, "Decrease Font Size", 9},   {17, "Reset Font Size", 13},
        {13, "Decrease Font Size", 12},
    };
    for (const Case& c : cases) {
        config->setFontSize(c.from);
        choose("View", c.item);
        EXPECT_DOUBLE_EQ(config->fontSize(), c.to) << c.from << " " << c.item;
    }
}

// The overview item is a toggle, so choosing it twice closes it again, while the palette item
// chosen twice leaves the palette open.
TEST_F(CommandsTest, OverlayItemsSetTheStoreFlags) {
    choose("Go", "Session Overview");
    EXPECT_TRUE(store.window().isOpen(Overlay::grid));
    choose("Go", "Session Overview");
    EXPECT_FALSE(store.window().isOpen(Overlay::grid));
    choose("Go", "Command Palette…");
    choose("Go", "Command Palette…");
    EXPECT_TRUE(store.window().isOpen(Overlay::palette));
    choose("Go", "Quick Switcher…");
    EXPECT_TRUE(store.window().isOpen(Overlay::switcher));
    choose("Session", "Search All Sessions…");
    EXPECT_TRUE(store.window().isOpen(Overlay::search));
    // No onboarding sheet in this window: the item is off and opens nothing.
    EXPECT_FALSE(item("Help", "Welcome to Zorvik")->isEnabled());
    // The item is disabled, so this trigger is ignored and the flag below stays clear.
    choose("Help", "Welcome to Zorvik");
    EXPECT_FALSE(store.window().isOpen(Overlay::onboarding));
    choose("Help", "Acknowledgements");
    EXPECT_TRUE(store.window().isOpen(Overlay::acknowledgements));
}

// Stands in for a terminal and writes down each call as text, so that order and arguments can be
// compared in one go. std::to_string prints a double with six decimals, which is why a fraction of
// 0 reads "to 0.000000".
struct FakeScroll : ScrollableTerminal {
    bool scrollable = true;
    std::vector<std::string> calls;
    bool canScroll() const override { return scrollable; }
    void scrollScreens(int d) override { calls.push_back("screens " + std::to_string(d)); }
    void scrollToFraction(double f) override { calls.push_back("to " + std::to_string(f)); }
    void showFind() override { calls.push_back("find"); }
};

TEST_F(CommandsTest, ScrollItemsMoveTheFocusedViewByAScreen) {
    // Two separate fakes show which view a command reached: quick is the one with the keyboard,
    // own is the session's.
    FakeScroll quick, own;
    actions.focusedTerminalView = [&] { return &quick; };
    actions.sessionTerminalView = [&](Session&) { return &own; };
    add("a");
    store.setFocusedSessionID("a");
    choose("Session", "Scroll Back");
    choose("Session", "Scroll Forward");
    choose("Session", "Scroll to Top");
    choose("Session", "Scroll to Bottom");
    // Back is a negative screen and forward a positive one; the top is fraction 0 and the bottom
    // fraction 1.
    EXPECT_EQ(quick.calls, (std::vector<std::string>{"screens -1", "screens 1", "to 0.000000", "to 1.000000"}));
    // Find always uses the session's own terminal.
    choose("Session", "Find in Session…");
    EXPECT_EQ(own.calls, std::vector<std::string>{"find"});

    quick.calls.clear();
    // A view that says it cannot scroll must not be asked to.
    quick.scrollable = false;
    choose("Session", "Scroll to Top");
    EXPECT_TRUE(quick.calls.empty());
}

// Ctrl+Shift+W says what it closes: in the main window the focused session
// ("Close Session", through the store's own questions, as the Session
// menu's item), with no session the main window, and any other window of
// the application that window.
TEST_F(CommandsTest, CloseItemNamesAndClosesWhatIsInFront) {
    // Found by object name, because the title is the very thing that changes in this test.
    QAction* close = findNamed<QAction>(&bar, "closeItem");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+W");
    EXPECT_EQ(close->text(), "Close Window");
    close->trigger();
    EXPECT_TRUE(closed.empty());

    addAll({"a", "b"});
    store.setFocusedSessionID("b");
    // The title is brought up to date as the menu opens, so the signal is needed before reading
    // it.
    emit menu("File")->aboutToShow();
    EXPECT_EQ(close->text(), "Close Session");
    choose("Session", "Close Session");
    EXPECT_EQ(closed, std::vector<std::string>{"b"});
    // The menu is not opened again after the focus moves to a, and still a is the one closed: the
    // target is worked out when the item is triggered, not when the title was last set.
    store.setFocusedSessionID("a");
    close->trigger();
    EXPECT_EQ(closed, (std::vector<std::string>{"b", "a"}));

    QWidget main;
    main.setObjectName("main");
    QWidget other;
    other.setObjectName("settings");
    // Both windows are plain widgets, and apart from which is active only the object name sets
    // them up differently. With "main" in front the session is closed and the other window stays;
    // with "settings" in front that window closes and no session does.
    const struct {
        QWidget* active;
        const char* title;
        bool otherCloses;
    } cases[] = {{&main, "Close Session", false}, {&other, "Close Window", true}};
    for (const auto& c : cases) {
        other.show();
        c.active->show();
        c.active->activateWindow();
        // Some displays never activate a window. Without activation neither row means anything, so
        // the test is skipped and not failed.
        if (!spinUntil([&] { return QApplication::activeWindow() == c.active; }))
            GTEST_SKIP() << "no window activation on this display";
        emit menu("File")->aboutToShow();
        EXPECT_EQ(close->text().toStdString(), c.title);
        // Emptied for each row, so that the check below sees only what this trigger closed.
        closed.clear();
        close->trigger();
        EXPECT_EQ(other.isVisible(), !c.otherCloses) << c.title;
        EXPECT_EQ(closed.empty(), c.otherCloses) << c.title;
    }
}

// Session ▸ Close Session is offered only while a session is focused:
// with none (no sessions yet, or none focused) it is greyed and does
// nothing.
TEST_F(CommandsTest, CloseSessionIsOfferedOnlyWithAFocusedSession) {
    QAction* close = findNamed<QAction>(&bar, "closeSession");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isEnabled()) << "offered with no session";
    close->trigger();
    EXPECT_TRUE(closed.empty());

    addAll({"a", "b"});
    store.setFocusedSessionID("a");
    // No aboutToShow is emitted in this test: the item must follow the focus by itself, at once,
    // in both directions.
    EXPECT_TRUE(close->isEnabled());
    close->trigger();
    EXPECT_EQ(closed, std::vector<std::string>{"a"});

    store.setFocusedSessionID(std::nullopt);
    EXPECT_FALSE(close->isEnabled()) << "offered with no session focused";
}

// View ▸ Enter Full Screen (F11) toggles the bar's window and says which
// way it goes next.
TEST_F(CommandsTest, FullScreenTogglesTheWindow) {
    // The fixture's bar sits in no main window, so this test brings its own. The window is
    // declared first and so outlives the commands built on its menu bar.
    QMainWindow window;
    ZorvikCommands own(store, *config, actions, *window.menuBar());
    window.show();
    QAction* full = findNamed<QAction>(window.menuBar(), "fullScreen");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->shortcut(), QKeySequence(Qt::Key_F11));
    full->trigger();
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(full->text(), "Exit Full Screen");
    full->trigger();
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(full->text(), "Enter Full Screen");
}

// The terminal's right-click menu: the link under the pointer (an explicit
// hyperlink or an address found in the text) can be opened or copied; Copy
// is the terminal's own and greyed without a selection; the rest are the
// menu bar's own items.
TEST_F(CommandsTest, TheTerminalMenuOffersTheLinkThereAndCopiesOnlyASelection) {
    QMainWindow window;
    ZorvikCommands own(store, *config, actions, *window.menuBar());
    // The window is the parent and so owns the view; nothing here deletes it.
    auto* view = new SessionTerminalView(std::nullopt, vt::TerminalOptions{}, &window);
    window.setCentralWidget(view);
    window.resize(700, 400);
    window.show();
    // Row 0: an explicit hyperlink over other words; row 1: a bare address;
    // row 2: plain words.
    view->feed("\x1b]8;;https://zorvik.example/docs\x1b\\read the docs\x1b]8;;\x1b\\\r\n"
               "see https://zorvik.example/plain here\r\nno link here");
    // Fills a fresh menu for each call, as a right click would. An empty point stands for a menu
    // opened from the keyboard.
    auto menuAt = [&](std::optional<QPoint> at) {
        auto menu = std::make_unique<QMenu>();
        own.fillTerminalMenu(*menu, *view, at);
        return menu;
    };
    auto titles = [](QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* a : menu.actions())
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    };
    // The link items come in front of this fixed list, with a separator between, and do not
    // replace anything in it.
    const std::vector<std::string> plain{"Copy", "Paste", "Select All", "-", "Find in Session…", "Clear Scrollback"};
    std::vector<std::string> withLink{"Open Link", "Copy Link", "-"};
    withLink.insert(withLink.end(), plain.begin(), plain.end());

    struct Case {
        int column, row;
        bool keyboard;
        const char* copied; // what Copy Link puts on the clipboard; null: no link items
    };
    // Columns and rows count from 0. In row 1 the address starts at column 4, after "see ", so
    // column 8 is inside it and column 1 is not. The last row names the same cell as the first but
    // passes no point, so the link there is not offered.
    const Case cases[] = {
        {2, 0, false, "https://zorvik.example/docs"},
        {8, 1, false, "https://zorvik.example/plain"},
        {1, 1, false, nullptr},
        {4, 2, false, nullptr},
        {2, 0, true, nullptr}, // from the keyboard no pointer names a link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        auto menu = menuAt(c.keyboard ? std::nullopt : std::optional(view->cellRect(c.column, c.row).center()));
        EXPECT_EQ(titles(*menu), c.copied ? withLink : plain);
        if (!c.copied)
            continue;
        // Cleared first, so that an address left by an earlier row cannot pass for this one.
        QApplication::clipboard()->clear();
        findNamed<QAction>(menu.get(), "copyLink")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }

    // Copy: greyed until something is selected, then copies the selection.
    auto menu = menuAt(std::nullopt);
    QAction* copy = findNamed<QAction>(menu.get(), "copySelection");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+C");
    QAction* barCopy = nullptr;
    // The menu bar's Copy is a different action from the terminal menu's, so greying one must
    // leave the other and its shortcut working.
    for (QAction* a : window.menuBar()->findChildren<QAction*>())
        if (a->text() == "Copy")
            barCopy = a;
    ASSERT_NE(barCopy, nullptr);
    EXPECT_TRUE(barCopy->isEnabled()) << "the menu bar's Copy and its shortcut stay";
    view->selectAll();
    menu = menuAt(std::nullopt);
    // The assignment above destroyed the old menu together with its actions, so the pointer has to
    // be looked up again.
    copy = findNamed<QAction>(menu.get(), "copySelection");
    EXPECT_TRUE(copy->isEnabled());
    QApplication::clipboard()->clear();
    copy->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("no link here"));
    // An action shared with the menu bar is attached to at least two objects, this menu and one of
    // the bar's. Copy is left out because it belongs to this menu alone.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a != copy)
            EXPECT_TRUE(a->associatedObjects().size() >= 2) << a->text().toStdString() << ": the menu bar's own item";
}

TEST_F(CommandsTest, ProfileSubmenuListsProfilesThenTheManagerItems) {
    Profile p;
    p.name = "Work";
    p.cwd = "/tmp";
    config->setProfiles({p});
    QMenu* profiles = findNamed<QMenu>(&bar, "profileMenu");
    ASSERT_NE(profiles, nullptr);
    // The submenu lists the profiles as of its last opening, so the signal comes after each change
    // to the config.
    emit profiles->aboutToShow();
    std::vector<QString> titles;
    for (QAction* a : profiles->actions())
        titles.push_back(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Work", "-", "Create Profile…", "Manage Profiles…"}));
    profiles->actions()[0]->trigger();
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    EXPECT_EQ(spawnedProfiles[0], p);

    config->setProfiles({});
    emit profiles->aboutToShow();
    // With no profiles the separator and the manager item go too, leaving a single entry. The
    // count is asserted because the next line takes the first item.
    ASSERT_EQ(profiles->actions().size(), 1);
    EXPECT_EQ(profiles->actions()[0]->text(), "Create Profile…");
}

} // namespace
} // namespace zorvik::test
