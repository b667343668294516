/*
 * Checks the session switcher at two levels. The filter and the subtitle are called directly with
 * sessions and statuses, without a sheet. The sheet tests open an overlay through the store's
 * window state, a presenter puts the matching sheet over a plain main window, and keys or presses
 * are sent to its widgets. What comes of it is then read back from the store: which session has
 * the focus and which overlay is open. A sheet must be shown before its widgets are asked for.
 */
#include "EventLoop.h"
#include "KeyInput.h"
#include "UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/overlays/QuickSwitcher.h"
#include "ui/overlays/SwitcherMatches.h"

#include <QPushButton>
#include <QMouseEvent>
#include <QApplication>
#include <gtest/gtest.h>

#include <QLabel>

#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>

#include <filesystem>

namespace zorvik {
namespace {

using namespace test;

struct SwitcherTest : ::testing::Test, UiFixture {
    // A real folder under the temporary HOME (working directories must exist).
    std::string folder(const std::string& relative) {
        const auto p = home.path() / relative;
        std::filesystem::create_directories(p);
        return p.string();
    }
    // The ids come back in the filter's own order, so one comparison checks both which sessions
    // are kept and how they are sorted.
    Ids matching(const QString& query) { return ids(SwitcherMatches::filter(store.displaySessions(), query)); }
};

TEST_F(SwitcherTest, ASessionIsKeptByItsTitleFolderOrEitherBranch) {
    // Each session gets a single distinguishing property, so a query that finds it shows which
    // property was searched.
    addAll({"a", "b", "c", "d", "e"});
    get("a").setCustomName("Deploy bot");
    get("b").updateReportedCwd(folder("work/payments/api"));
    // The branch in the agent's status and the branch of the shell are set on different sessions,
    // c and d, so neither can stand in for the other.
    StatusSnapshot withBranch;
    withBranch.branch = "feature/ledger";
    get("c").agent().setStatus(withBranch);
    get("d").setShellBranch("hotfix-login");
    get("e").setCustomName("other");
    // The reverse of the order they were added in: a blank query must return e to a, which tells
    // sidebar order from insertion order.
    store.setOrder({"e", "d", "c", "b", "a"});
    struct Case {
        const char* query;
        Ids kept;
    };
    const Case cases[] = {
        {"", {"e", "d", "c", "b", "a"}},  // sidebar order
        {" \t", {"e", "d", "c", "b", "a"}},
        {"DEPLOY", {"a"}},                 // the title, any case
        {"payments", {"b"}},               // a folder anywhere in the path
        {"ledger", {"c"}},                 // only the status branch
        {"hotfix", {"d"}},                 // only the shell branch
        {"nothing-like-this", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matching(c.query), c.kept) << c.query;
}

TEST_F(SwitcherTest, TheSubtitleNamesTheFolderAndWhatANeedyOneWaitsFor) {
    // A fixed clock makes the ages exact: a wait that began at now - 120 seconds reads "2m".
    const double now = 1'000'000;
    StatusSnapshot permission = waiting(SessionState::perm, now - 120);
    StatusSnapshot working;
    working.state = SessionState::working;
    // A waiting state without a start time: the subtitle ends after "Your turn" and shows no age.
    StatusSnapshot idleNoClock;
    idleNoClock.state = SessionState::idle;
    struct Case {
        std::string cwd;
        StatusSnapshot status;
        std::optional<std::string> detail;
        QString subtitle;
    };
    // A detail takes the place of the general "Needs permission", a trailing slash still yields
    // "proj", and with no folder the text starts without a separator.
    const Case cases[] = {
        {"/home/u/proj", permission, "Bash: rm -rf build", QString::fromUtf8("proj · Bash: rm -rf build · 2m")},
        {"/home/u/proj", permission, std::nullopt, QString::fromUtf8("proj · Needs permission · 2m")},
        {"/home/u/proj/", idleNoClock, std::nullopt, QString::fromUtf8("proj · Your turn")},
        {"/home/u/proj", working, "Reading files", "proj"}, // not waiting: the folder only
        {"", StatusSnapshot{}, std::nullopt, ""},
        {"", permission, std::nullopt, QString::fromUtf8("Needs permission · 2m")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitcherMatches::subtitle(c.cwd, c.status, c.detail, WallTimes::fromSeconds(now)), c.subtitle) << c.cwd;
}

// Puts real sheets over a window. The presenter is given the window's address, so the window is
// declared first and outlives it.
struct SwitcherSheetTest : SwitcherTest {
    QMainWindow window;
    SheetPresenter sheets{store.window(), &window};

    SwitcherSheetTest() {
        // A fixed size, since the place of the sheet is worked out from the window's width.
        window.resize(1000, 700);
        sheets.add(WindowSheets::switcher(store, *config));
        // The palette is registered too, for the tests that run both sheets or open one behind the
        // other.
        sheets.add(WindowSheets::palette(store, *config, actions, {}));
        window.show();
    }
    // Null when no sheet or another sheet is shown, because the cast fails; tests assert on it
    // after opening.
    QuickSwitcher* switcher() { return qobject_cast<QuickSwitcher*>(sheets.shown()); }
    // Follows the pointer without a check, so call it only while the switcher is the sheet shown.
    QLineEdit* field() { return switcher()->field(); }
};

TEST_F(SwitcherSheetTest, ReturnFocusesTheFirstMatchAndWithoutOneOnlyCloses) {
    addAll({"a", "b", "c"});
    get("b").updateReportedCwd(folder("src/zeta"));
    // The focus starts on a, so that the later checks can tell "unchanged" (a) from "moved to the
    // match" (b).
    store.setFocusedSessionID("a");

    store.window().setOpen(Overlay::switcher, true);
    ASSERT_NE(switcher(), nullptr);
    EXPECT_EQ(switcher()->width(), QuickSwitcher::sheetWidth);
    EXPECT_EQ(field()->placeholderText(), QString::fromUtf8("Jump to session…"));
    EXPECT_EQ(ids(switcher()->shown()), (Ids{"a", "b", "c"}));
    EXPECT_TRUE(switcher()->list()->highlightsFirst());

    // Visibility is asked relative to the sheet, so the answer depends on the message's own state
    // and not on whether the window is on screen.
    EXPECT_FALSE(switcher()->message()->isVisibleTo(switcher()));
    type(field(), "nope");
    EXPECT_TRUE(switcher()->shown().empty());
    EXPECT_TRUE(switcher()->message()->isVisibleTo(switcher()));
    EXPECT_EQ(switcher()->message()->text(), "No matches");
    // With an empty list Return has nothing to choose, yet it still closes the sheet.
    key(field(), Qt::Key_Return);
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
    EXPECT_EQ(store.focusedSessionID(), "a") << "no match: focus unchanged";

    store.window().setOpen(Overlay::switcher, true);
    // The word occurs in the folder given to b, so Return has to move the focus from a to b,
    // although a stands first in the unfiltered list.
    type(field(), "zeta");
    key(field(), Qt::Key_Return);
    EXPECT_EQ(store.focusedSessionID(), "b");
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
}

// In the switcher and the palette alike, Down and Up move the highlighted
// row, stopping at the ends; a store change keeps it, a new query starts it
// at the first row again; Return chooses the highlighted row.
TEST_F(SwitcherSheetTest, UpAndDownMoveTheRowReturnChooses) {
    struct Case {
        Overlay overlay;
        QString query; // lists the sessions a, b, c in that order
    } cases[] = {{Overlay::switcher, ""}, {Overlay::palette, "go to"}};
    addAll({"a", "b", "c"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // The round before leaves the focus on b; without this reset the final check would hold in
        // the second round even if Return did nothing.
        store.setFocusedSessionID("a");
        store.window().setOpen(c.overlay, true);
        // Cast to the common base, so that one loop body drives both kinds of sheet.
        auto* sheet = qobject_cast<OverlaySheet*>(sheets.shown());
        ASSERT_NE(sheet, nullptr);
        type(sheet->field(), c.query);
        ASSERT_EQ(sheet->list()->rows().size(), 3u);
        EXPECT_EQ(sheet->list()->selected(), 0);
        // From row 0 the steps go 1, 2, 2, then Up to 1. Were Down to wrap round, the third press
        // would land on row 0 and the result would not be 1.
        for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
            key(sheet->field(), k);
        EXPECT_EQ(sheet->list()->selected(), 1) << "the last row stops Down";
        get("c").setCustomName("renamed");
        EXPECT_EQ(sheet->list()->selected(), 1) << "a store change keeps the row";
        // Even a blank changes the query text, and that is enough to bring the highlight from row
        // 1 back to 0.
        type(sheet->field(), " ");
        EXPECT_EQ(sheet->list()->selected(), 0) << "a new query starts at the first row";
        key(sheet->field(), Qt::Key_Backspace);
        key(sheet->field(), Qt::Key_Up);
        EXPECT_EQ(sheet->list()->selected(), 0) << "the first row stops Up";
        // From row 0 to row 1, which is b, so the Return that follows cannot pass by choosing the
        // first row.
        key(sheet->field(), Qt::Key_Down);
        key(sheet->field(), Qt::Key_Return);
        // Lets queued work run before the focus and the overlay's state are read.
        drainMainQueue();
        EXPECT_EQ(store.focusedSessionID(), "b");
        EXPECT_FALSE(store.window().isOpen(c.overlay));
        get("c").setCustomName("");
    }
}

// A sheet stays where it opened, over the window, whatever its list's height
// does: each change of size states its place again, so a window manager
// that takes the new size literally (and with it a stale place) cannot move
// it elsewhere.
TEST_F(SwitcherSheetTest, TheSheetKeepsItsPlaceOverTheWindowAsItsHeightChanges) {
    addAll({"a", "b", "c", "d"});
    store.window().setOpen(Overlay::switcher, true);
    ASSERT_NE(switcher(), nullptr);
    // Remembered before anything disturbs it; the last check compares against this point.
    const QPoint place = switcher()->pos();
    // Inside the window, not a window of its own: no display server can
    // put it elsewhere.
    EXPECT_FALSE(switcher()->isWindow());
    EXPECT_EQ(switcher()->parentWidget(), &window);
    // Centred across the window: half of the width the sheet leaves free lies on its left, and the
    // top is a fixed offset.
    EXPECT_EQ(place, QPoint((window.width() - switcher()->width()) / 2, OverlaySheet::topOffset));
    switcher()->move(0, 0); // where such a window manager leaves it
    ASSERT_TRUE(spinUntil([&] { return switcher()->pos() == QPoint(0, 0); }));
    // A query without matches empties the list, which changes the sheet's height; the list is
    // asserted empty so the wait below tests that case.
    type(field(), "no such session");
    ASSERT_TRUE(switcher()->list()->rows().empty());
    // The event loop runs until the position is back, since the new geometry need not be applied
    // by the time typing returns.
    EXPECT_TRUE(spinUntil([&] { return switcher()->pos() == place; }))
        << switcher()->pos().x() << "," << switcher()->pos().y();
}

// Closed with Escape, the sheet hands the keyboard back to the widget that
// had it (not to the next one in the window's chain); a press of the
// pointer elsewhere in the window closes it too.
TEST_F(SwitcherSheetTest, EscapeGivesTheKeyboardBackAndAClickOutsideCloses) {
    add("a");
    auto* central = new QWidget;
    // A second widget that can take the focus, so a sheet that merely passed the focus along the
    // chain could end up here.
    auto* other = new QPushButton("other", central);
    other->setGeometry(10, 300, 120, 30);
    auto* typing = new QLineEdit(central);
    typing->setGeometry(10, 400, 200, 30);
    window.setCentralWidget(central);
    // Qt reports a focus widget only for the active window, and activation arrives through the
    // event loop, hence the waits on the focus below.
    window.activateWindow();
    typing->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == typing; }));

    store.window().setOpen(Overlay::switcher, true);
    ASSERT_NE(switcher(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == field(); }));
    key(field(), Qt::Key_Escape);
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
    EXPECT_EQ(QApplication::focusWidget(), typing);

    store.window().setOpen(Overlay::switcher, true);
    ASSERT_NE(switcher(), nullptr);
    // The global position is the one that lies inside the sheet; it is mapped from the sheet
    // itself.
    QMouseEvent inside(QEvent::MouseButtonPress, QPointF(5, 5), switcher()->mapToGlobal(QPointF(5, 5)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Delivery is synchronous, so the overlay's state can be checked on the next line.
    QApplication::sendEvent(field(), &inside);
    EXPECT_TRUE(store.window().isOpen(Overlay::switcher)) << "a press inside keeps it";
    // The same local point, but mapped from the button near the window's left edge.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(other, &outside);
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
}

TEST_F(SwitcherSheetTest, OneSheetAtATimeTheOtherFollowsWhenItCloses) {
    add("a");
    store.window().setOpen(Overlay::switcher, true);
    // The second overlay counts as open in the window state while its sheet waits; Escape closes
    // only the one shown, and the presenter then brings up the palette.
    store.window().setOpen(Overlay::palette, true);
    EXPECT_EQ(sheets.shownOverlay(), Overlay::switcher);
    key(field(), Qt::Key_Escape);
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
    EXPECT_EQ(sheets.shownOverlay(), Overlay::palette);
    EXPECT_TRUE(store.window().isOpen(Overlay::palette));
}

TEST_F(SwitcherSheetTest, RowsFollowLiveStatusAndAClickChooses) {
    addAll({"a", "b"});
    store.window().setOpen(Overlay::switcher, true);
    get("b").agent().setStatus(waiting(SessionState::perm, 0));
    // The status was set after the sheet opened, so the rows read here show that an open list
    // follows the sessions.
    ASSERT_EQ(switcher()->list()->rows().size(), 2u);
    const SheetRow& row = switcher()->list()->rows()[1];
    ASSERT_TRUE(row.status.has_value());
    EXPECT_TRUE(row.status->needsYou());
    EXPECT_TRUE(row.detail.contains("Needs permission"));
    SheetRows* rows = switcher()->list();
    // A click is a press and a release at the same point; row 1 is b, the second session added.
    press(rows, rows->rowRect(1).center());
    release(rows, rows->rowRect(1).center());
    EXPECT_EQ(store.focusedSessionID(), "b");
    EXPECT_FALSE(store.window().isOpen(Overlay::switcher));
}

TEST_F(SwitcherSheetTest, Screenshots) {
    // Only the saving of the images is checked; their look is left to a person. The wait times
    // count back from the real clock, so 130 seconds ago gives an age in minutes and 30 seconds
    // ago one below a minute.
    addAll({"a", "b", "c", "d"});
    get("a").setCustomName("api server");
    get("a").updateReportedCwd(folder("work/api"));
    get("b").setCustomName("web client");
    get("b").updateReportedCwd(folder("work/web"));
    get("b").agent().setStatus(waiting(SessionState::perm, QDateTime::currentMSecsSinceEpoch() / 1000.0 - 130));
    get("c").setCustomName("notes");
    StatusSnapshot working;
    working.state = SessionState::working;
    get("c").agent().setStatus(working);
    get("d").setCustomName("release");
    get("d").agent().setStatus(waiting(SessionState::ask, QDateTime::currentMSecsSinceEpoch() / 1000.0 - 30));
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    for (const char* theme : {"zorvik-dark", "solarized-light"}) {
        // Set before the sheet opens, so it is drawn in this theme from the start.
        config->setThemeID(theme);
        store.window().setOpen(Overlay::switcher, true);
        ASSERT_NE(switcher(), nullptr);
        EXPECT_TRUE(switcher()->grab().save(
            QString::fromStdString((dir / (std::string("switcher-") + theme + ".png")).string())));
        // Closed again so that the next round opens it afresh under the other theme.
        store.window().setOpen(Overlay::switcher, false);
    }
}

} // namespace
} // namespace zorvik
