/*
 * Plays mouse drags on sidebar rows and checks what they do to the order, the groups, the focus
 * and the saved state. A test fills the store, shows the list, presses with pressOn(), moves with
 * moveTo(), glide() or chase(), and lets go with releaseAt(); these share the held row, the
 * pointer's x and its last height. The heights to aim for come from the sidebar's own target
 * positions, which change as rows make way. Saves are judged by the state file's pending flag and
 * its inode.
 */
#include "SidebarTestSupport.h"
#include "models/PersistedState.h"
#include "ui/sidebar/GroupHeaderView.h"
#include "ui/sidebar/LiftEffect.h"
#include "ui/sidebar/SidebarEntries.h"
#include "ui/sidebar/SidebarListLayout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace zorvik::test {
namespace {

// Drags rows the way the window system delivers a drag: a press on the
// row, then every movement and the release to that same row (it holds
// the pointer), at heights given in the list's coordinates.
struct SidebarDragTest : ::testing::Test, SidebarFixture {
    using Strings = std::vector<std::string>;
    // Set by pressOn() and dereferenced by send(), so a press has to come before the first move or
    // release.
    SessionRowView* held = nullptr;
    // The x of the events, in the list's coordinates. A test that leaves the list sideways has to
    // set it back before its next drag.
    double x = 60;
    // The height of the last press or move, from which chase() steps on. A release does not change
    // it.
    double pointerY = 0;

    void showList() {
        sidebar->show();
        drainMainQueue();
    }

    QWidget* list() const { return sidebar->listContent(); }

    // Where an entry's middle, or a header's top, stands now.
    double mid(const std::string& sessionID) const { return sidebar->targetMidY().at("row:" + sessionID); }
    // Takes the whole key, such as "hdr:" and a group's id, while mid() puts "row:" in front
    // itself.
    double top(const std::string& key) const { return sidebar->targetMidY().at(key); }

    // sendEvent() delivers at once, so the row has handled the event when this returns and a test
    // can check the result on its next line.
    void send(QEvent::Type type, double y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF inList(x, y);
        const QPointF global = list()->mapToGlobal(inList);
        // Worked out anew for each event, because the held row itself moves during a drag. With
        // the row's top at 80 in the list, a height of 100 is 20 inside the row; once the row
        // stands at 110 the same height is -10.
        const QPointF local = held->mapFromGlobal(global);
        QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(held, &e);
    }
    void pressOn(const std::string& sessionID) {
        held = sidebar->row(sessionID);
        ASSERT_NE(held, nullptr);
        pointerY = mid(sessionID);
        send(QEvent::MouseButtonPress, pointerY, Qt::LeftButton, Qt::LeftButton);
    }
    void moveTo(double y) {
        pointerY = y;
        send(QEvent::MouseMove, y, Qt::NoButton, Qt::LeftButton);
    }
    // Moves in steps toward a place that may itself move as the list
    // makes way (drop targets coming and going), until the pointer is there.
    void chase(const std::function<double()>& target, double step = 3) {
        // The limit makes a target that never settles fail the test instead of hanging it.
        for (int i = 0; i < 1000; ++i) {
            // Read again in each round, since the move before may have shifted the list. From 100
            // to a resting target at 110 in steps of 3 the pointer goes 103, 106, 109, 110.
            const double t = target();
            if (std::abs(t - pointerY) <= step) {
                moveTo(t);
                // Arriving can itself move the target, for instance when a drop zone goes away. It
                // counts as reached if it is still within half a point of where it was; otherwise
                // the chase goes on.
                if (std::abs(target() - t) < 0.5)
                    return;
                continue;
            }
            moveTo(pointerY + (t > pointerY ? step : -step));
        }
        ADD_FAILURE() << "the target kept running away";
    }
    void releaseAt(double y) { send(QEvent::MouseButtonRelease, y, Qt::LeftButton, Qt::NoButton); }
    // From where the pointer is to `to`, in small steps.
    void glide(double from, double to, double step = 2) {
        // The sign gives the direction and, in the loop, which side of the end to stop on. The
        // last move lands exactly on the end: from 10 to 15 in steps of 2 sends 10, 12, 14 and 15.
        // With equal ends there is just that one move.
        const double dir = to > from ? step : -step;
        for (double y = from; dir > 0 ? y < to : y > to; y += dir)
            moveTo(y);
        moveTo(to);
    }

    Strings order() const { return ids(store.displaySessions()); }
    bool hasEntry(const std::string& identity) const { return sidebar->entry(identity) != nullptr; }

    // The file, once what the store saved so far is on it.
    std::filesystem::path statePath() const {
        parts.stateFile().waitForWrites();
        return parts.stateFile().path();
    }
    // A changed inode is taken as the sign of a write, which works as long as a write puts a new
    // file in place of the old one. 0 means that stat() failed.
    ino_t stateInode() const {
        struct stat st {};
        return ::stat(statePath().c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Decodes what is on disk, so a test sees what a save really holds and not what the store has
    // in memory.
    std::optional<PersistedState> saved() const {
        std::ifstream in(statePath());
        std::stringstream bytes;
        bytes << in.rdbuf();
        return PersistedState::decode(bytes.str());
    }
    // Writes the present state so that a later write shows as a new file.
    ino_t savedNow() {
        // Both steps come before the inode is read, so that a save left over from the set-up
        // cannot reach the file later and look like one made by the drag.
        parts.stateFile().persist();
        drainMainQueue();
        return stateInode();
    }
};

TEST_F(SidebarDragTest, AMoveUnderEightPointsIsAClick) {
    addAll({"a", "b", "c"});
    showList();
    const ino_t before = savedNow();
    pressOn("a");
    // Seven points is one short of a drag, so the release still counts as a click on the row.
    moveTo(mid("a") + 7);
    EXPECT_FALSE(sidebar->dragID().has_value());
    releaseAt(mid("a") + 7);
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("a")) << "the tap still focuses";
    EXPECT_EQ(order(), (Strings{"a", "b", "c"}));
    EXPECT_FALSE(parts.stateFile().savePending());

    // Eight points make it a drag; a drag does not focus.
    store.setFocusedSessionID(std::nullopt);
    pressOn("a");
    moveTo(mid("a") + 8);
    EXPECT_EQ(sidebar->dragID(), std::optional<std::string>("a"));
    EXPECT_TRUE(LiftEffect::isLifted(sidebar->row("a")));
    releaseAt(mid("a") + 8);
    EXPECT_FALSE(store.focusedSessionID().has_value());
    // Runs the queue first, so that a save queued by the release would be on the file before the
    // inodes are compared.
    drainMainQueue();
    EXPECT_EQ(stateInode(), before) << "a drag that moved nothing writes nothing new";
}

TEST_F(SidebarDragTest, CrossingTheNextRowsMiddleSwapsOnceAndBackAgain) {
    addAll({"a", "b", "c"});
    showList();
    std::vector<Strings> orders;
    QObject::connect(&store, &SessionStore::changed, [&] {
        // Signals that leave the order alone are dropped, so each further entry is one swap. The
        // first signal is recorded whatever the order, so an empty list below means that nothing
        // was signalled.
        if (orders.empty() || orders.back() != order())
            orders.push_back(order());
    });
    // Kept from before the drag, because mid("b") gives another height once the rows have swapped.
    const double a = mid("a"), b = mid("b");
    pressOn("a");
    glide(a, b - 0.5);
    EXPECT_TRUE(orders.empty()) << "above b's middle nothing moves";
    glide(b - 0.5, b + 6, 0.5);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders.back(), (Strings{"b", "a", "c"}));
    // A slot is the section and the place in it, counted from 0: a is now second among the
    // ungrouped rows.
    EXPECT_EQ(sidebar->lastSlot(), std::optional<std::string>("none#1"));
    EXPECT_EQ(sidebar->dropTarget(), std::optional<std::string>("hdr:none"));
    // Within the slot the pointer may wander freely.
    glide(b + 6, mid("b") + 1, 1);
    EXPECT_EQ(orders.size(), 1u);
    // Back above b's middle (now where a's was): swapped back, once.
    glide(mid("b") + 1, mid("b") - 1, 0.5);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders.back(), (Strings{"a", "b", "c"}));
    // After the swap back mid("b") is b's old height again, so this release is just above its
    // middle and a stays first.
    releaseAt(mid("b") - 1);
    EXPECT_EQ(order(), (Strings{"a", "b", "c"}));
}

TEST_F(SidebarDragTest, AWholeDragSavesStateJsonExactlyOnce) {
    const std::string A = group("A");
    addAll({"a", "b"});
    add("x", A);
    showList();
    const ino_t before = savedNow();
    // 0 would mean there is no file to compare with, and the checks in the loop would prove
    // nothing.
    ASSERT_NE(before, 0u);
    pressOn("a");
    // x's middle is read in each round because the rows shift when a leaves its section.
    for (double y = mid("a"); y < mid("x") + 10; y += 3) {
        moveTo(y);
        // Gives a save queued by this move the chance to be written now, so that the checks below
        // would catch it.
        drainMainQueue();
        EXPECT_FALSE(parts.stateFile().savePending());
        EXPECT_EQ(stateInode(), before) << "nothing is written while the row is dragged, at " << y;
    }
    EXPECT_EQ(sections(), (Strings{"-: b", "A: x a"}));
    releaseAt(mid("x") + 10);
    EXPECT_TRUE(parts.stateFile().savePending());
    drainMainQueue();
    const ino_t after = stateInode();
    EXPECT_NE(after, before);
    // A further save() finds nothing new and leaves the file alone. Had the drag's save missed a
    // change, this one would write it and the inode would differ.
    parts.stateFile().save();
    EXPECT_EQ(stateInode(), after) << "the drag's one save already holds everything";
    const auto state = saved();
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->sessions.size(), 3u);
    EXPECT_EQ(state->sessions[2].groupID, std::optional<std::string>(A)) << "a is last, in A";
    // Afterwards the drag leaves nothing behind.
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_FALSE(sidebar->lastSlot().has_value());
    EXPECT_FALSE(sidebar->dropTarget().has_value());
    EXPECT_FALSE(LiftEffect::isLifted(sidebar->row("a")));
}

TEST_F(SidebarDragTest, DroppingOnAGroupHeaderPutsTheRowAtTheTopOfThatGroup) {
    const std::string A = group("A"), B = group("B");
    add("a1", A);
    add("a2", A);
    add("b1", B);
    add("b2", B);
    showList();
    pressOn("a1");
    // The header can shift while a1 changes place on the way, so its height is chased instead of
    // read once.
    chase([&] { return top("hdr:" + B) + 3; });
    EXPECT_TRUE(sidebar->header(B)->highlighted());
    EXPECT_FALSE(sidebar->header(A)->highlighted());
    EXPECT_EQ(sidebar->lastSlot(), std::optional<std::string>(B + "#0"));
    releaseAt(top("hdr:" + B) + 3);
    EXPECT_EQ(sections(), (Strings{"A: a2", "B: a1 b1 b2"}));
    EXPECT_EQ(get("a1").groupID(), std::optional<std::string>(B));
    EXPECT_FALSE(sidebar->header(B)->highlighted());
}

TEST_F(SidebarDragTest, BelowTheLastRowOfTheLastGroupAppendsToIt) {
    const std::string A = group("A");
    add("u");
    add("a1", A);
    add("a2", A);
    showList();
    pressOn("u");
    // The end height is worked out once, before the first move. The release below asks for a2's
    // middle again, as a2 may have moved when u left the section above.
    glide(mid("u"), mid("a2") + 30, 4);
    releaseAt(mid("a2") + 30);
    EXPECT_EQ(sections(), (Strings{"A: a1 a2 u"}));
}

// A row dragged out of the list (to the terminal's side, or past the
// list's bottom edge) goes back where it stood, and let go there it stays:
// it never lands in the last group.
TEST_F(SidebarDragTest, ARowLetGoOutsideTheListStaysWhereItWas) {
    const std::string A = group("A"), B = group("B");
    add("u1");
    add("u2");
    add("a1", A);
    add("a2", A);
    add("b1", B);
    showList();
    const Strings before = sections();
    pressOn("a1");
    chase([&] { return mid("b1") + 3; });
    // Makes sure there is a move to undo; otherwise the checks after leaving the list would pass
    // without testing anything.
    ASSERT_NE(sections(), before) << "over B's row it moves into B";
    x = sidebar->width() + 200;
    // The height stays the same, so leaving sideways is what brings the row back, already before
    // the release.
    moveTo(pointerY);
    EXPECT_EQ(sections(), before);
    releaseAt(pointerY);
    EXPECT_EQ(sections(), before);
    EXPECT_EQ(get("a1").groupID(), std::optional<std::string>(A));
    EXPECT_FALSE(sidebar->dragID().has_value());

    // The last row of its section, past the bottom edge of the list.
    x = 60;
    pressOn("u2");
    // The way down leads over the groups before it leaves the list, so places taken there have to
    // be given up again.
    glide(mid("u2"), sidebar->height() + 200, 6);
    releaseAt(sidebar->height() + 200);
    EXPECT_EQ(sections(), before);
    EXPECT_FALSE(get("u2").groupID().has_value());
}

TEST_F(SidebarDragTest, TheNoGroupZoneComesOnlyWhenEverySessionIsGrouped) {
    const std::string A = group("A");
    add("a1", A);
    add("a2", A);
    showList();
    EXPECT_FALSE(hasEntry("zone:none"));
    pressOn("a2");
    moveTo(mid("a2") + 8);
    ASSERT_TRUE(hasEntry("zone:none")) << "every session is grouped";
    // The positions have to take in the zone that has just appeared before its height is read.
    drainMainQueue();
    const double zone = top("hdr:none");
    EXPECT_LT(zone, top("hdr:" + A));
    glide(mid("a2") + 8, zone + 4, 3);
    EXPECT_EQ(sidebar->dropTarget(), std::optional<std::string>("hdr:none"));
    EXPECT_EQ(sections(), (Strings{"-: a2", "A: a1"})) << "ungrouped at once";
    EXPECT_FALSE(hasEntry("zone:none")) << "with an ungrouped session the zone goes";
    releaseAt(zone + 4);
    EXPECT_FALSE(get("a2").groupID().has_value());

    // With an ungrouped session left, a drag shows no zone.
    pressOn("a1");
    // Nine points are enough for a drag, but a2 is ungrouped by now and the zone stays away.
    moveTo(mid("a1") + 9);
    EXPECT_TRUE(sidebar->dragID().has_value());
    EXPECT_FALSE(hasEntry("zone:none"));
    releaseAt(mid("a1") + 9);
}

TEST_F(SidebarDragTest, DroppingIntoAnEmptyGroupsStripMakesItsOnlyMember) {
    const std::string A = group("A"), E = group("E");
    add("u");
    add("a1", A);
    showList();
    EXPECT_FALSE(hasEntry("strip:" + E));
    pressOn("u");
    moveTo(mid("u") + 10);
    ASSERT_TRUE(hasEntry("strip:" + E));
    drainMainQueue();
    auto* strip = static_cast<DropZoneRow*>(sidebar->entry("strip:" + E));
    // Read before the pointer gets there: the strip goes as soon as the row lands on it, and must
    // not be used after that.
    const double onStrip = strip->geometry().center().y();
    glide(mid("u") + 10, onStrip, 3);
    EXPECT_EQ(sections(), (Strings{"A: a1", "E: u"}));
    EXPECT_FALSE(hasEntry("strip:" + E)) << "the row takes the strip's place";
    EXPECT_TRUE(sidebar->header(E)->highlighted());
    releaseAt(onStrip);
}

TEST_F(SidebarDragTest, ACollapsedGroupTakesTheRowAndOpens) {
    const std::string A = group("A"), C = group("C");
    add("u");
    add("a1", A);
    add("c1", C);
    store.groups().setCollapsed({C});
    showList();
    pressOn("u");
    // u joins C and C opens while the button is still down; the release has nothing left to
    // change.
    chase([&] { return top("hdr:" + C) + 5; });
    EXPECT_EQ(get("u").groupID(), std::optional<std::string>(C));
    EXPECT_FALSE(store.groups().collapsed().count(C)) << "the store opens the group";
    releaseAt(top("hdr:" + C) + 5);
}

TEST_F(SidebarDragTest, WithWaitingSessionsSortedFirstDraggingIsOff) {
    config->setAutoSortWaiting(true);
    const std::string A = group("A");
    add("a1", A);
    addAll({"b", "c"});
    showList();
    const ino_t before = savedNow();
    const Strings start = order();
    pressOn("b");
    // Ends below c's middle, a path that would swap the two rows if dragging were on.
    glide(mid("b"), mid("c") + 20, 3);
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_FALSE(LiftEffect::isLifted(sidebar->row("b")));
    EXPECT_FALSE(sidebar->dropTarget().has_value());
    EXPECT_EQ(order(), start);
    releaseAt(mid("c") + 20);
    EXPECT_EQ(order(), start);
    EXPECT_FALSE(parts.stateFile().savePending());
    drainMainQueue();
    EXPECT_EQ(stateInode(), before);
}

TEST_F(SidebarDragTest, SwitchingAutoSortOnMidDragFreezesItButTheEndStillSaves) {
    addAll({"a", "b", "c"});
    showList();
    pressOn("a");
    glide(mid("a"), mid("b") + 3);
    ASSERT_EQ(order(), (Strings{"b", "a", "c"}));
    config->setAutoSortWaiting(true);
    // Passing c's middle would give b, c, a, but with the sorting on the moves change nothing, and
    // the drag stays open.
    glide(mid("a"), mid("c") + 3);
    EXPECT_EQ(order(), (Strings{"b", "a", "c"})) << "movements are ignored";
    EXPECT_EQ(sidebar->dragID(), std::optional<std::string>("a"));
    // Above the middle of b, which stands first, so the release puts a back on top although the
    // moves were ignored.
    releaseAt(mid("b") - 3);
    EXPECT_EQ(order(), (Strings{"a", "b", "c"})) << "the end applies its own position";
    EXPECT_TRUE(parts.stateFile().savePending());
    EXPECT_FALSE(sidebar->dragID().has_value());
}

TEST_F(SidebarDragTest, TheDraggedSessionClosingEndsTheDrag) {
    addAll({"a", "b", "c"});
    showList();
    pressOn("a");
    glide(mid("a"), mid("b") + 3);
    ASSERT_TRUE(sidebar->dragID().has_value());
    // Closing the session takes its row away, so the pointer to it is dropped beforehand.
    held = nullptr;
    parts.lifecycle().close("a", false, true);
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_FALSE(sidebar->lastSlot().has_value());
    // The swap made before the closing still has to be saved, though no release will come.
    EXPECT_TRUE(parts.stateFile().savePending());
    drainMainQueue();
    EXPECT_EQ(order(), (Strings{"b", "c"}));
}

TEST_F(SidebarDragTest, ADragWhoseReleaseWasLostEndsWhenTheNextBegins) {
    addAll({"a", "b", "c"});
    showList();
    pressOn("a");
    glide(mid("a"), mid("b") + 3);
    ASSERT_EQ(order(), (Strings{"b", "a", "c"}));
    // The release never arrives; dragging another row ends that drag,
    // saved where it stood, and starts afresh.
    pressOn("c");
    moveTo(mid("c") - 9);
    EXPECT_EQ(sidebar->dragID(), std::optional<std::string>("c"));
    // c is still held, so this save is the one that a's drag was owed.
    EXPECT_TRUE(parts.stateFile().savePending());
    EXPECT_FALSE(LiftEffect::isLifted(sidebar->row("a")));
    glide(mid("c") - 9, mid("b") - 3);
    releaseAt(mid("b") - 3);
    EXPECT_EQ(order(), (Strings{"c", "b", "a"}));
    EXPECT_FALSE(sidebar->dragID().has_value());
}

TEST_F(SidebarDragTest, AClickAfterALostReleaseEndsTheDrag) {
    addAll({"a", "b"});
    showList();
    pressOn("a");
    glide(mid("a"), mid("b") + 3);
    pressOn("a");
    // Released at the height of the press, so no new drag begins and it is a plain click that ends
    // the old one.
    releaseAt(pointerY);
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_FALSE(hasEntry("zone:none"));
    // Also a click on another row.
    pressOn("b");
    glide(mid("b"), mid("a") - 3);
    ASSERT_EQ(sidebar->dragID(), std::optional<std::string>("b"));
    pressOn("a");
    releaseAt(pointerY);
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("a"));
}

TEST_F(SidebarDragTest, RowsSlideOutOfTheWayWhileTheRowIsDragged) {
    addAll({"a", "b", "c"});
    showList();
    auto* layout = static_cast<SidebarListLayout*>(list()->layout());
    // The widget's real place on screen. The heights from mid() are targets and change at the
    // swap, while the widget follows slowly.
    const int bTop = sidebar->row("b")->QWidget::geometry().top();
    pressOn("a");
    glide(mid("a"), mid("b") + 3);
    ASSERT_EQ(order(), (Strings{"b", "a", "c"}));
    EXPECT_TRUE(layout->sliding());
    // No event loop has run since the swap, so the slide has begun but b has not moved yet.
    EXPECT_EQ(sidebar->row("b")->QWidget::geometry().top(), bTop) << "b starts from where it stood";
    ASSERT_TRUE(spinUntil([&] { return !layout->sliding(); }));
    EXPECT_EQ(sidebar->row("b")->QWidget::geometry(), layout->placeOf(sidebar->row("b")));
    EXPECT_LT(sidebar->row("b")->QWidget::geometry().top(), bTop);
    releaseAt(mid("a"));
}

} // namespace
} // namespace zorvik::test
