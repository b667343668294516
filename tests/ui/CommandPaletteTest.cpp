/*
 * Exercises the command palette at two levels. The first fixture builds the item list straight
 * from a store, a config and a set of installed agents, filters it by query and runs items by
 * title, with no window involved. The second, derived from it, puts the palette over a real window
 * and drives it through the store's window flag, key presses and clicks. Both share the recorders
 * that the actions write to, such as the closed sessions and the spawned profiles, so a test acts
 * first and then reads what was recorded.
 */
#include "KeyInput.h"
#include "UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "platform/AppVersion.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/overlays/CommandPalette.h"
#include "ui/PaletteItems.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QLineEdit>
#include <QMainWindow>

#include <filesystem>

namespace zorvik {
namespace {

using namespace test;

struct PaletteTest : ::testing::Test, UiFixture {
    std::set<AgentKind> installed;

    // The welcome item is listed only while this flag is on, so it is set before a test builds its
    // first list.
    PaletteTest() { actions.firstRunSheets = true; }

    // Gathered anew on each call, so a test may change the installed agents, the flags or the
    // store between two lists and see the effect in the second.
    PaletteSources sources() { return {store, *config, actions, installed, {}}; }
    std::vector<PaletteItem> items() { return PaletteItems::build(sources()); }

    // The matcher returns indices into the list it was given, not items, so the same list has to
    // be kept for looking the titles up. The order of the result is the order of the matches.
    std::vector<QString> titlesFor(const QString& query) {
        const auto all = items();
        std::vector<QString> out;
        for (std::size_t i : PaletteItems::matches(all, query))
            out.push_back(all[i].title);
        return out;
    }

    // Runs the first item with exactly this title from a freshly built list, then returns at once.
    // A title that is not found records a failure but does not stop the test, so later
    // expectations still run.
    void run(const QString& title) {
        for (const PaletteItem& item : items())
            if (item.title == title) {
                item.run();
                return;
            }
        ADD_FAILURE() << "no item " << title.toStdString();
    }
};

TEST_F(PaletteTest, ABlankQueryListsEveryItemInOrder) {
    addAll({"a", "b"});
    get("a").setCustomName("api");
    get("b").setCustomName("web");
    struct Case {
        std::set<AgentKind> installed;
        std::size_t agents;
    };
    // An empty set still counts as one agent, because Claude is offered when nothing was found.
    // The sum reads: the shell item, one new-session item per agent, 23 fixed items from Quick
    // Terminal to Close Session, one setup item per agent, and a jump row for each of the two
    // sessions. One agent gives 1 + 1 + 23 + 1 + 2 = 28, and three give 32.
    for (const Case& c : {Case{{}, 1}, Case{{AgentKind::claude}, 1}, Case{{AgentKind::codex, AgentKind::claude}, 2},
                          Case{{AgentKind::claude, AgentKind::codex, AgentKind::antigravity}, 3}}) {
        installed = c.installed;
        for (const char* blank : {"", "   ", " \t "})
            EXPECT_EQ(titlesFor(blank).size(), 1 + c.agents + 23 + c.agents + 2) << blank;
    }
    installed = {};
    const std::vector<QString> expected = {
        "New Shell Session", "New Claude Session", "Quick Terminal", "Find in Session", "Search All Sessions",
        "Clear Scrollback", "Scroll Back", "Scroll Forward", "Scroll to Top", "Scroll to Bottom",
        "Next Session Needing You", "Next Session", "Previous Session", "Next Group", "Previous Group", "New Group",
        QString::fromUtf8("Profiles…"), "Increase Font Size", "Decrease Font Size", "Toggle Resource Bar",
        "Toggle Activity Subtitles", "Check for Updates", QString::fromUtf8("Settings…"), "Welcome to Zorvik",
        "Close Session", "Set up Claude Code Integration", "Go to: api", "Go to: web"};
    EXPECT_EQ(titlesFor(""), expected);

    // Without the first-run sheets there is no way to show the welcome.
    actions.firstRunSheets = false;
    EXPECT_EQ(titlesFor("welcome"), std::vector<QString>{});
}

TEST_F(PaletteTest, AgentItemsFollowTheAgentsFound) {
    // The set sorts its members, so the order written here has no effect: Codex is still listed
    // ahead of Antigravity.
    installed = {AgentKind::antigravity, AgentKind::codex};
    EXPECT_EQ(titlesFor("new"), (std::vector<QString>{"New Shell Session", "New Codex Session",
                                                      "New Antigravity Session", "New Group"}));
    EXPECT_EQ(titlesFor("set up"), (std::vector<QString>{"Set up Codex Integration", "Set up Antigravity Integration"}));
    const auto all = items();
    // Index 0 is the shell item, so the agents' new-session items start at 1.
    EXPECT_EQ(all[1].subtitle, "run codex");
    EXPECT_EQ(all[2].subtitle, "run agy");
}

TEST_F(PaletteTest, TheFilterIsPlainContainmentOverTitleAndSubtitle) {
    addAll({"a", "b"});
    get("a").setCustomName("api");
    get("b").setCustomName("web");
    struct Case {
        const char* query;
        std::vector<QString> titles;
    };
    const std::vector<QString> altShift = {"Search All Sessions", "Clear Scrollback", "Scroll Back",
                                           "Scroll Forward", "Scroll to Top", "Scroll to Bottom",
                                           "Next Session Needing You"};
    // No title contains "alt+shift", so those seven rows are found through the shortcut in their
    // subtitle. The second case shows that letter case and surrounding blanks or tabs make no
    // difference.
    const Case cases[] = {
        {"alt+shift", altShift},
        {"  ALT+Shift\t", altShift},
        {"go to", {"Go to: api", "Go to: web"}},
        {"font", {"Increase Font Size", "Decrease Font Size"}},
        {"scratch", {"Quick Terminal"}},
        {"Ctrl+`", {"Quick Terminal"}},
        {"new group ", {"New Group"}}, // an empty subtitle compares as the title and one blank
        {"zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titlesFor(c.query), c.titles) << c.query;

    // "session" reaches every jump row through its subtitle.
    const auto sessionRows = titlesFor("session");
    // Counted rather than compared as a whole list, since many other rows contain "session" too.
    // Exactly one also rules out a row listed twice for matching in both title and subtitle.
    EXPECT_EQ(std::count(sessionRows.begin(), sessionRows.end(), "Go to: api"), 1);
    EXPECT_EQ(std::count(sessionRows.begin(), sessionRows.end(), "Go to: web"), 1);
}

TEST_F(PaletteTest, HintsAreTheMenusShortcutsInTheDesktopsWords) {
    const auto all = items();
    // The "?" for an unknown title keeps a missing item apart from one whose subtitle is empty,
    // which is what New Group is expected to have.
    auto subtitle = [&](const QString& title) {
        for (const auto& i : all)
            if (i.title == title)
                return i.subtitle;
        return QString("?");
    };
    EXPECT_EQ(subtitle("Search All Sessions"), "Ctrl+Alt+Shift+F");
    EXPECT_EQ(subtitle("Find in Session"), "Ctrl+Shift+F");
    EXPECT_EQ(subtitle("Quick Terminal"), QString::fromUtf8("Ctrl+` · scratch shell, not a session"));
    EXPECT_EQ(subtitle("Check for Updates"), "v" + QString::fromStdString(appVersion()));
    EXPECT_EQ(subtitle("New Group"), "");
}

TEST_F(PaletteTest, FontStepsStopAtTheirBounds) {
    struct Case {
        double from;
        const char* item;
        double to;
    };
    // Each step is one point within 9 to 24. From 23 an increase reaches 24, and from 24 it stays
    // there; from 10 a decrease reaches 9, and from 9 it stays.
    for (const Case& c : {Case{13, "Increase Font Size", 14}, Case{23, "Increase Font Size", 24},
                          Case{24, "Increase Font Size", 24}, Case{10, "Decrease Font Size", 9},
                          Case{9, "Decrease Font Size", 9}}) {
        config->setFontSize(c.from);
        run(c.item);
        EXPECT_EQ(config->fontSize(), c.to) << c.item << " from " << c.from;
    }
}

TEST_F(PaletteTest, ItemsActOnTheStoreAndTheSettings) {
    addAll({"a", "b"});
    store.setFocusedSessionID("a");
    // The jump moves the focus from a to b, and Close Session acts on the focused session. The
    // order matters: without the jump, a would be the one closed.
    run("Go to: " + QString::fromStdString(get("b").displayTitle()));
    EXPECT_EQ(store.focusedSessionID(), "b");
    run("Close Session");
    EXPECT_EQ(closed, std::vector<std::string>{"b"});
    const bool bar = config->showResourceBar();
    run("Toggle Resource Bar");
    EXPECT_EQ(config->showResourceBar(), !bar);
    const std::size_t groups = store.groups().list().size();
    run("New Group");
    EXPECT_EQ(store.groups().list().size(), groups + 1);
    run("New Claude Session");
    // These two are assertions that end the test on failure, because the lines after them index
    // the vector and dereference the optional.
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    ASSERT_TRUE(spawnedProfiles[0].has_value());
    EXPECT_EQ(spawnedProfiles[0]->command, "claude");
    EXPECT_EQ(spawnedProfiles[0]->cwd, config->defaultDirectory());
    // Earlier items may have left entries of their own, and the comparison below is against the
    // whole list.
    usage.clear();
    run("Check for Updates");
    EXPECT_EQ(usage, std::vector<std::string>{"checkedForUpdates"});
}

// The palette over a window, driven by keys.
struct PaletteSheetTest : PaletteTest {
    QMainWindow window;
    // Declared after the window it points to, so it is built later and destroyed earlier. The
    // store belongs to the base fixture and outlives both.
    SheetPresenter sheets{store.window(), &window};

    PaletteSheetTest() {
        window.resize(1000, 700);
        sheets.add(WindowSheets::palette(store, *config, actions, {}));
        window.show();
    }
    // Null while no sheet is shown or when the shown sheet is of another type. The two helpers
    // below dereference it unchecked, so call them only while the palette is open.
    CommandPalette* palette() { return qobject_cast<CommandPalette*>(sheets.shown()); }
    QLineEdit* field() { return palette()->field(); }
    std::vector<QString> rowTitles() {
        std::vector<QString> out;
        for (const SheetRow& r : palette()->list()->rows())
            out.push_back(r.title);
        return out;
    }
};

TEST_F(PaletteSheetTest, TheFlagShowsAFreshPaletteWithTheFieldFocused) {
    store.window().setOpen(Overlay::palette, true);
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(palette()->isVisible());
    EXPECT_TRUE(palette()->isModal());
    EXPECT_EQ(palette()->width(), CommandPalette::sheetWidth);
    EXPECT_EQ(field()->placeholderText(), "Run a command");
    type(field(), "font");
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"Increase Font Size", "Decrease Font Size"}));
    EXPECT_TRUE(palette()->list()->highlightsFirst());

    key(field(), Qt::Key_Escape);
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
    EXPECT_EQ(palette(), nullptr);
    // The palette is looked up again after reopening, since the earlier one is no longer the shown
    // sheet.
    store.window().setOpen(Overlay::palette, true);
    ASSERT_NE(palette(), nullptr);
    EXPECT_EQ(field()->text(), "") << "each opening starts empty";
}

TEST_F(PaletteSheetTest, ReturnRunsTheHighlightedRowAndNothingWithoutOne) {
    store.window().setOpen(Overlay::palette, true);
    EXPECT_FALSE(palette()->message()->isVisibleTo(palette())) << "every item is listed";
    type(field(), "zzz");
    EXPECT_TRUE(rowTitles().empty());
    // An empty list says so rather than leaving a blank sheet.
    EXPECT_TRUE(palette()->message()->isVisibleTo(palette()));
    EXPECT_EQ(palette()->message()->text(), "No matches");
    key(field(), Qt::Key_Return);
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
    // Runs whatever was queued, so that a session spawned late would be noticed as well.
    drainMainQueue();
    EXPECT_EQ(spawned, 0);

    store.window().setOpen(Overlay::palette, true);
    // Matches inside "New Shell Session". Quick Terminal's "scratch shell, not a session" does not
    // match, because a comma follows "shell" there.
    type(field(), "shell s");
    ASSERT_FALSE(rowTitles().empty());
    EXPECT_FALSE(palette()->message()->isVisibleTo(palette()));
    EXPECT_EQ(rowTitles().front(), "New Shell Session");
    key(field(), Qt::Key_Return);
    EXPECT_EQ(spawned, 1);
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
}

TEST_F(PaletteSheetTest, SearchAllSessionsOpensOnTheNextTurn) {
    store.window().setOpen(Overlay::palette, true);
    type(field(), "search all");
    key(field(), Qt::Key_Return);
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
    EXPECT_FALSE(store.window().isOpen(Overlay::search)) << "not before the palette has gone";
    // The item only queues the opening of the search, so it takes this drain for the flag to turn
    // on.
    drainMainQueue();
    EXPECT_TRUE(store.window().isOpen(Overlay::search));
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
}

TEST_F(PaletteSheetTest, ARenamedSessionIsListedUnderItsNewTitleAtOnce) {
    add("a").setCustomName("before");
    store.window().setOpen(Overlay::palette, true);
    type(field(), "go to");
    EXPECT_EQ(rowTitles(), std::vector<QString>{"Go to: before"});
    get("a").setCustomName("after");
    // Nothing is typed again: the open palette follows the store by itself and keeps its "go to"
    // filter, which is why the session added next shows up as a jump row and nothing else does.
    EXPECT_EQ(rowTitles(), std::vector<QString>{"Go to: after"});
    add("b").setCustomName("added");
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"Go to: after", "Go to: added"}));
}

TEST_F(PaletteSheetTest, AClickRunsTheClickedRow) {
    addAll({"a", "b"});
    store.setFocusedSessionID("a");
    store.window().setOpen(Overlay::palette, true);
    type(field(), "go to");
    SheetRows* rows = palette()->list();
    // Row 1 is the jump to b. Typing leaves the highlight on the first row, the jump to a, so the
    // focus reaching b shows that the row under the pointer ran.
    const QPoint second = rows->rowRect(1).center();
    press(rows, second);
    release(rows, second);
    EXPECT_EQ(store.focusedSessionID(), "b");
    EXPECT_FALSE(store.window().isOpen(Overlay::palette));
}

// Dark and light, to build/screenshots/ for a look.
TEST_F(PaletteSheetTest, Screenshots) {
    addAll({"a", "b", "c"});
    get("a").setCustomName("api server");
    get("b").setCustomName("web client");
    get("c").setCustomName("notes");
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    for (const char* theme : {"zorvik-dark", "solarized-light"}) {
        config->setThemeID(theme);
        store.window().setOpen(Overlay::palette, true);
        ASSERT_NE(palette(), nullptr);
        type(field(), "s");
        // Only the saving is checked; the picture's content is compared with nothing.
        EXPECT_TRUE(palette()->grab().save(QString::fromStdString((dir / (std::string("palette-") + theme + ".png")).string())));
        // Closed so that the next theme gets a newly opened palette with an empty field.
        store.window().setOpen(Overlay::palette, false);
    }
}

} // namespace
} // namespace zorvik
