#include "StoreTestSupport.h"
#include "models/SessionWalk.h"

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::Ids;
using zorvik::test::StoreFixture;
using zorvik::test::waiting;

namespace {
std::string focused(const StoreFixture& f) { return f.store.focusedSessionID().value_or("none"); }
} // namespace

TEST(SessionStoreFocus, FocusShowsTheSessionInThePane) {
    StoreFixture f;
    f.addAll({"A", "B", "C"});
    f.store.focus("missing");
    EXPECT_EQ(f.store.layout(), std::nullopt);
    f.store.focus("A");
    EXPECT_EQ(f.store.layout(), Layout::leaf("A"));
    f.store.focus("A");
    EXPECT_EQ(f.store.layout(), Layout::leaf("A"));
    f.store.focus("B"); // replaces the focused leaf: still one pane
    EXPECT_EQ(f.store.layout(), Layout::leaf("B"));
    EXPECT_EQ(focused(f), "B");

    const Layout split = Layout::branch(SplitOrientation::horizontal, Layout::leaf("A"), Layout::leaf("B"));
    f.store.setLayout(split);
    f.store.focus("A"); // already shown: only the focus moves
    EXPECT_EQ(f.store.layout(), split);
    f.store.focus("C");
    EXPECT_EQ(f.store.layout(), Layout::branch(SplitOrientation::horizontal, Layout::leaf("C"), Layout::leaf("B")));

    f.store.setFocusedSessionID(std::nullopt);
    f.store.focus("A"); // nothing focused to replace: a fresh single pane
    EXPECT_EQ(f.store.layout(), Layout::leaf("A"));
    EXPECT_EQ(f.store.order(), (Ids{"A", "B", "C"}));
}

TEST(SessionStoreFocus, FocusRearmsNotificationsAndLeavesTheQuickTerminal) {
    StoreFixture f;
    f.addAll({"A", "B"});
    f.get("B").agent().setStatus(waiting(SessionState::perm, 5));
    f.store.focus("B"); // B's wait is seen, and stays noted after it ends
    f.get("B").agent().setStatus(StatusSnapshot{});
    f.get("A").agent().setStatus(waiting(SessionState::perm, 10));
    f.store.window().setQuickTerminalFocused(true);
    f.store.focus("A");
    const auto& ledger = f.parts.statusPolicy().notifiedNeedsYou();
    EXPECT_EQ(ledger.notified, (std::set<std::string>{"A", "B"})); // this wait is seen
    EXPECT_FALSE(f.store.window().quickTerminalFocused());
    f.store.focus("B");
    EXPECT_EQ(ledger.notified, std::set<std::string>{"A"}); // its next wait notifies
}

TEST(SessionStoreNavigation, NextWaitingFollowsUrgencyAndWraps) {
    StoreFixture f;
    f.addAll({"A", "B", "C", "D"});
    f.store.walk().focusNextWaiting();
    EXPECT_EQ(focused(f), "none");

    f.get("A").agent().setStatus(waiting(SessionState::idle, 10)); // a wait, but no prompt
    f.get("C").agent().setStatus(waiting(SessionState::perm, 30));
    f.get("D").agent().setStatus(waiting(SessionState::ask, 20));  // the older prompt first
    f.store.focus("B");
    Ids visited;
    for (int i = 0; i < 4; ++i) {
        f.store.walk().focusNextWaiting();
        visited.push_back(focused(f));
    }
    EXPECT_EQ(visited, (Ids{"D", "C", "A", "D"}));
    EXPECT_TRUE(f.usage.empty());
}

TEST(SessionStoreNavigation, ASingleWaitingSessionIsFocusedAgain) {
    StoreFixture f;
    f.addAll({"A", "B"});
    f.get("B").agent().setStatus(waiting(SessionState::perm, 1));
    f.store.focus("B");
    f.store.window().setQuickTerminalFocused(true);
    f.store.walk().focusNextWaiting();
    EXPECT_EQ(focused(f), "B");
    EXPECT_FALSE(f.store.window().quickTerminalFocused()) << "focus ran again";
    EXPECT_EQ(f.parts.statusPolicy().notifiedNeedsYou().notified, std::set<std::string>{"B"});
}

TEST(SessionStoreNavigation, WalkSessionsTable) {
    struct Case {
        std::optional<std::string> from;
        int step;
        std::string to;
    } cases[] = {
        {"A", 1, "B"},
        {"E", 1, "A"},             // wraps from the last
        {"A", -1, "E"},            // and from the first
        {std::nullopt, 1, "A"},
        {std::nullopt, -1, "E"},
        {"A", 2, "E"},             // skips C and D, hidden in collapsed G
        {"B", 3, "B"},             // three visible places: A E B
        {"B", -5, "E"},
        {"C", 1, "E"},             // from inside a collapsed group: the next visible
        {"D", -1, "B"},            // the previous visible one
        {"D", -7, "B"},            // only the direction counts there
    };
    for (const auto& c : cases) {
        StoreFixture f;
        const std::string g = f.group("G");
        f.add("A");
        f.add("B");
        f.add("C", g);
        f.add("D", g);
        f.add("E", f.group("H"));
        f.store.groups().toggleCollapsed(g);
        if (c.from)
            f.store.focus(*c.from);
        f.store.walk().walkSessions(c.step);
        EXPECT_EQ(focused(f), c.to) << c.from.value_or("none") << " by " << c.step;
        EXPECT_EQ(f.usage, Ids{"sessionWalked"});
    }
}

TEST(SessionStoreNavigation, WalkSessionsEdges) {
    StoreFixture f;
    f.store.walk().walkSessions(1); // no sessions
    EXPECT_TRUE(f.usage.empty());

    const std::string g = f.group("G");
    f.add("A", g);
    f.add("B", g);
    f.store.groups().toggleCollapsed(g);
    f.store.walk().walkSessions(0);
    EXPECT_TRUE(f.usage.empty());
    // Everything collapsed: walk through all of it.
    f.store.walk().walkSessions(1);
    EXPECT_EQ(focused(f), "A");
    f.store.walk().walkSessions(1);
    EXPECT_EQ(focused(f), "B");
    f.store.walk().walkSessions(1);
    EXPECT_EQ(focused(f), "A");
    // A focused session before a collapsed group, with nothing visible after
    // it, wraps to the first visible.
    StoreFixture g2;
    const std::string hidden = g2.group("Hidden");
    g2.add("X");
    g2.add("Y", hidden);
    g2.store.groups().toggleCollapsed(hidden);
    g2.store.focus("Y");
    g2.store.walk().walkSessions(1);
    EXPECT_EQ(focused(g2), "X");
}

TEST(SessionStoreNavigation, WalkSessionsFollowsTheSortedSidebar) {
    StoreFixture f;
    f.config->setAutoSortWaiting(true);
    f.addAll({"A", "B", "C"});
    f.get("C").agent().setStatus(waiting(SessionState::perm, 5));
    f.store.walk().walkSessions(1);
    EXPECT_EQ(focused(f), "C");
    f.store.walk().walkSessions(1);
    EXPECT_EQ(focused(f), "A");
}

TEST(SessionStoreNavigation, WalkGroupsTable) {
    struct Case {
        std::optional<std::string> from;
        int step;
        std::string to;
    } cases[] = {
        {"A", 1, "C"},   // ungrouped → the first kept group
        {"C", 1, "F"},   // the empty group and the collapsed one are skipped
        {"F", 1, "A"},   // wraps
        {"A", -1, "F"},
        {"D", 1, "C"},   // inside a collapsed group: index 0 + 1
        {std::nullopt, 1, "C"}, // none focused matches the ungrouped section
        {"C", 4, "F"},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        f.add("A");
        f.add("B");
        f.add("C", f.group("G1"));
        f.group("Empty");
        const std::string collapsed = f.group("Collapsed");
        f.add("D", collapsed);
        f.add("E", f.group("G2"));
        f.add("F");
        f.get("F").setGroupID(f.store.groups().list().back().id);
        f.store.groups().toggleCollapsed(collapsed);
        f.store.setOrder({"A", "B", "C", "D", "F", "E"});
        if (c.from)
            f.store.focus(*c.from);
        f.store.walk().walkGroups(c.step);
        EXPECT_EQ(focused(f), c.to) << c.from.value_or("none") << " by " << c.step;
        EXPECT_EQ(f.usage, Ids{"groupWalked"});
    }
}

TEST(SessionStoreNavigation, WalkGroupsNeedsTwoKeptSections) {
    StoreFixture f;
    f.add("A");
    f.add("B");
    f.group("Empty");
    const std::string c = f.group("Collapsed");
    f.add("C", c);
    f.store.groups().toggleCollapsed(c);
    f.store.focus("A");
    f.store.walk().walkGroups(1);
    f.store.walk().walkGroups(-1);
    EXPECT_EQ(focused(f), "A");
    EXPECT_TRUE(f.usage.empty());

    // Without an ungrouped section, nothing focused starts at index 0.
    StoreFixture g;
    g.add("X", g.group("One"));
    g.add("Y", g.group("Two"));
    g.store.walk().walkGroups(1);
    EXPECT_EQ(focused(g), "Y");
    g.store.walk().walkGroups(0);
    EXPECT_EQ(g.usage, Ids{"groupWalked"});
}
