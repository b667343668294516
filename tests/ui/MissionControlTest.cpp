#include "DrawnTexts.h"
#include "KeyInput.h"
#include "UiTestSupport.h"
#include "../models/FakeSessionTerminal.h"
#include "platform/Shortcuts.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/MissionTile.h"
#include "catalog/Uuid.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <set>

namespace zorvik::test {
namespace {

TEST(MissionControlColumns, AsManyColumnsOfAtLeast300AsFitEachAtMost460) {
    struct Case {
        double width;
        int columns;
    };
    // 16 of padding on each side, 14 between columns.
    const Case cases[] = {{300, 1}, {646, 2}, {645, 1}, {940, 2}, {1040, 3}, {1600, 5}, {2000, 6}, {4000, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(MissionControl::columnCount(c.width), c.columns) << c.width;
        const double w = MissionControl::columnWidth(c.width, c.columns);
        EXPECT_GE(w, std::min(300.0, c.width - 32)) << c.width;
        EXPECT_LE(w, 460) << c.width;
    }
}

struct OverviewTest : ::testing::Test, UiFixture {
    QMainWindow window;
    SheetPresenter sheets{store.window(), &window};

    OverviewTest() {
        window.resize(1200, 800);
        sheets.add(WindowSheets::overview(store, *config));
        window.show();
    }
    FakeSessionTerminal& terminal(const std::string& id) {
        return static_cast<FakeSessionTerminal&>(get(id).terminal());
    }
    MissionControl* sheet() { return qobject_cast<MissionControl*>(sheets.shown()); }
    MissionControl& open() {
        store.window().setOpen(Overlay::grid, true);
        EXPECT_NE(sheet(), nullptr);
        drainMainQueue();
        return *sheet();
    }
    // Distinct left edges of the tiles: the columns in use.
    static int columnsShown(const MissionControl& s) {
        std::set<int> lefts;
        for (const MissionTile* t : s.tiles())
            lefts.insert(t->x());
        return static_cast<int>(lefts.size());
    }
};

TEST_F(OverviewTest, TheSheetTitlesCountsAndLaysOutItsTilesInSidebarOrder) {
    for (int i = 0; i < 12; ++i)
        add("s" + std::to_string(i));
    store.setOrder({"s3", "s0", "s1", "s2"});
    MissionControl& s = open();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.size(), QSize(MissionControl::idealWidth, MissionControl::idealHeight));
    EXPECT_EQ(s.minimumSize(), QSize(940, 560));
    EXPECT_EQ(s.findChild<QLabel*>("overviewTitle")->text(), "Overview");
    EXPECT_EQ(s.countLabel()->text(), "12 sessions");
    EXPECT_EQ(s.hintLabel()->text(), QString::fromUtf8("click a tile to jump · esc close"));
    ASSERT_EQ(s.tiles().size(), 12u);
    EXPECT_EQ(s.tiles()[0]->sessionID(), "s3");
    EXPECT_EQ(s.tiles()[1]->sessionID(), "s0");
    EXPECT_EQ(s.tiles()[0]->height(), 210);

    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case{1040, 3}, Case{940, 2}, Case{2000, 6}}) {
        s.resize(c.width, 680);
        drainMainQueue();
        EXPECT_EQ(s.columns(), c.columns) << c.width;
        EXPECT_EQ(columnsShown(s), c.columns) << c.width;
    }
    // Rows 14 apart.
    EXPECT_EQ(s.tiles()[6]->y() - s.tiles()[0]->y(), 210 + 14);

    parts.lifecycle().close("s5", false, true);
    drainMainQueue();
    EXPECT_EQ(s.countLabel()->text(), "11 sessions");
    EXPECT_EQ(s.tiles().size(), 11u);
    for (int i = 0; i < 10; ++i)
        parts.lifecycle().close("s" + std::to_string(i == 5 ? 11 : i), false, true);
    drainMainQueue();
    EXPECT_EQ(s.countLabel()->text(), "1 session") << "the sidebar's wording";
}

TEST_F(OverviewTest, TilesTellStatusFocusFolderAndScreen) {
    addAll({"shell", "blank", "perm", "home"});
    terminal("shell").rows = {"one", "two", "", ""};
    terminal("blank").rows = {"", ""};
    get("perm").agent().setStatus(waiting(SessionState::perm, 0));
    get("home").updateReportedCwd(home.path().string());
    store.setFocusedSessionID("perm");
    MissionControl& s = open();

    const TileContent& shell = s.tile("shell")->content();
    EXPECT_EQ(shell.statusWord(), "Shell");
    EXPECT_EQ(shell.lines, "one\ntwo");
    EXPECT_TRUE(s.tile("blank")->content().lines.empty()) << "blank, no placeholder";
    EXPECT_EQ(s.tile("perm")->content().statusWord(), "Needs permission");
    EXPECT_TRUE(s.tile("perm")->isFocusedSession());
    EXPECT_FALSE(s.tile("shell")->isFocusedSession());
    EXPECT_EQ(s.tile("home")->content().folder, home.path().filename().string());
    EXPECT_TRUE(s.tile("shell")->content().folder.empty() || !get("shell").cwd().empty());

    // The focused tile's edge: 2 points of its status colour at 90 %; the
    // others' 1 point at 25 %.
    auto edge = [&](const char* id, int x) { return s.tile(id)->grab().toImage().pixelColor(x, 105); };
    const QColor red = get("perm").agent().status().color();
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(edge("perm", 1), red), 60) << "second point of the focused edge";
    store.setFocusedSessionID("shell");
    EXPECT_TRUE(s.tile("shell")->isFocusedSession());
    EXPECT_FALSE(s.tile("perm")->isFocusedSession());
    EXPECT_GT(distance(edge("perm", 0), red), 150) << "a quarter of the colour only";
    EXPECT_GT(distance(edge("perm", 1), red), 150) << "one point wide";

    const MissionTile::Marker user = MissionTile::marker(ConversationKind::user);
    const MissionTile::Marker assistant = MissionTile::marker(ConversationKind::assistant);
    const MissionTile::Marker tool = MissionTile::marker(ConversationKind::tool);
    EXPECT_STREQ(user.glyph, "\u203a");
    EXPECT_STREQ(user.hex, "#ffb000");
    EXPECT_EQ(user.maxLines, 3);
    EXPECT_STREQ(assistant.glyph, "\u2726");
    EXPECT_STREQ(assistant.hex, "#2ecc71");
    EXPECT_TRUE(assistant.primaryText);
    EXPECT_STREQ(tool.glyph, "\u2699");
    EXPECT_EQ(tool.maxLines, 1);
}

TEST_F(OverviewTest, TheTimerRunsOnlyWhileShownAndEachTickReadsTheScreenAgain) {
    add("a");
    terminal("a").rows = {"before"};
    MissionControl& s = open();
    EXPECT_EQ(s.refreshTimer()->interval(), 1500);
    EXPECT_TRUE(s.refreshTimer()->isActive());
    terminal("a").rows = {"before", "after"};
    EXPECT_EQ(s.tile("a")->content().lines, "before") << "output alone publishes nothing";
    s.tick();
    EXPECT_EQ(s.tile("a")->content().lines, "before\nafter");
    EXPECT_FALSE(s.spinnerTimer()->isActive()) << "nothing works";
    StatusSnapshot working;
    working.state = SessionState::working;
    get("a").agent().setStatus(working);
    EXPECT_TRUE(s.spinnerTimer()->isActive());
    s.hide();
    EXPECT_FALSE(s.refreshTimer()->isActive());
    EXPECT_FALSE(s.spinnerTimer()->isActive());
}

TEST_F(OverviewTest, ATileNeverHasTwoReadsInFlightAndFillsOnceItsReadAnswers) {
    add("agent");
    const auto transcript = home.path() / "t.jsonl";
    std::ofstream(transcript)
        << R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"ship it"}]}})" << "\n"
        << R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Shipped."}]}})"
        << "\n";
    terminal("agent").rows = {"screen text an agent's tile never flashes"};
    StatusSnapshot st;
    st.state = SessionState::idle;
    st.transcriptPath = transcript.string();
    get("agent").agent().setStatus(st);
    MissionControl& s = open();
    MissionTile* t = s.tile("agent");
    if (t->readInFlight) {
        EXPECT_TRUE(t->content().lines.empty());
        EXPECT_TRUE(t->content().entries.empty());
        for (int i = 0; i < 5; ++i)
            s.tick(); // no second read while one is under way
    }
    ASSERT_TRUE(spinUntil([&] { return !t->content().entries.empty(); }));
    ASSERT_EQ(t->content().entries.size(), 2u);
    EXPECT_EQ(t->content().entries[1].text, "Shipped.");
    EXPECT_TRUE(t->content().lines.empty());
}

TEST_F(OverviewTest, AClickOrTheKeyboardJumpsAndEscapeOrTheShortcutClose) {
    addAll({"a", "b", "c", "d", "e"});
    store.setFocusedSessionID("a");
    MissionControl* s = &open();
    ASSERT_TRUE(spinUntil([&] { return s->isActiveWindow(); }));
    EXPECT_EQ(s->focusWidget(), s->tile("a")) << "the keyboard starts on the focused session";

    // Clicks outside a tile's rounded corner do nothing; inside jump.
    MissionTile* c = s->tile("c");
    press(c, QPoint(1, 1));
    release(c, QPoint(1, 1));
    EXPECT_TRUE(store.window().isOpen(Overlay::grid));
    press(c, c->rect().center());
    release(c, c->rect().center());
    EXPECT_EQ(store.focusedSessionID(), "c");
    EXPECT_FALSE(store.window().isOpen(Overlay::grid));
    drainMainQueue();

    // Arrows walk the grid (3 columns at the ideal width), Return jumps.
    s = &open();
    s->tile("c")->setFocus();
    key(s->tile("c"), Qt::Key_Left);
    EXPECT_EQ(s->focusWidget(), s->tile("b"));
    key(s->tile("b"), Qt::Key_Down);
    EXPECT_EQ(s->focusWidget(), s->tile("e"));
    key(s->tile("e"), Qt::Key_Right); // past the last tile: stays
    EXPECT_EQ(s->focusWidget(), s->tile("e"));
    key(s->tile("e"), Qt::Key_Return);
    EXPECT_EQ(store.focusedSessionID(), "e");
    EXPECT_FALSE(store.window().isOpen(Overlay::grid));
    drainMainQueue();

    s = &open();
    key(s->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(store.window().isOpen(Overlay::grid));
    EXPECT_EQ(store.focusedSessionID(), "e");
    drainMainQueue();

    s = &open();
    QShortcut* toggle = s->findChild<QShortcut*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->key(), Shortcuts::keySequence("sessionOverview"));
    emit toggle->activated();
    EXPECT_FALSE(store.window().isOpen(Overlay::grid));
    EXPECT_EQ(usage, (std::vector<std::string>{"missionControl", "missionControl", "missionControl", "missionControl"}));
}

// A tile too small for its excerpt shows the newest part of it, whole: the
// screen's last lines, the conversation's last entries, never a line cut
// at the tile's foot. (Drawn, it used to end mid-line and leave the
// newest lines out.)
TEST(MissionTileExcerpt, TheNewestLinesShowWhole) {
    const auto longLine = [](int n) {
        return "line " + std::to_string(n) + ": " + std::string(90, 'x') + " end" + std::to_string(n);
    };
    std::string screen;
    for (int n = 1; n <= 9; ++n)
        screen += (n > 1 ? "\n" : "") + longLine(n);
    std::vector<ConversationEntry> entries;
    for (int n = 1; n <= 5; ++n)
        entries.push_back({Uuid::random(), n % 2 ? ConversationKind::user : ConversationKind::assistant,
                           "entry " + std::to_string(n) + " " + std::string(180, 'y') + " last" + std::to_string(n)});
    struct Case {
        const char* what;
        TileContent content;
        const char* newest; // the words that end the excerpt
    };
    TileContent lines;
    lines.title = "build";
    lines.folder = "app";
    lines.lines = screen;
    TileContent conversation;
    conversation.title = "agent";
    conversation.entries = entries;
    // An entry keeps to its few lines, ending in "…": its start shows.
    const Case cases[] = {{"screen lines", lines, "end9"}, {"conversation", conversation, "entry 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MissionTile tile("t", Theme::zorvikDark(), nullptr);
        tile.resize(320, MissionTile::tileHeight);
        tile.setContent(c.content);
        const MissionTile::Excerpt shown = tile.shownExcerpt();
        EXPECT_TRUE(shown.firstLine > 0 || shown.firstEntry > 0) << "more than fits: the oldest part goes";
        bool newest = false;
        for (const DrawnText& t : drawnTexts(tile)) {
            newest = newest || t.text.contains(c.newest);
            EXPECT_GE(t.box.height(), t.whole.height() - 1) << "a line cut: " << t.describe();
        }
        EXPECT_TRUE(newest) << "the newest words are not drawn";
        EXPECT_TRUE(tile.grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/overview-tile-" +
                                     QString(c.what).replace(' ', '-') + ".png"));
    }
}

} // namespace
} // namespace zorvik::test
