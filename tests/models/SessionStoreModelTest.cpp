/*
 * Checks how a session store orders, groups, ranks and counts its sessions, and how its window
 * state and group JSON behave. The store tests each build their own fixture, add sessions and
 * groups by id, then change state through the store, the config or a session's agent. Results are
 * mostly compared as id lists. Sidebar sections are compared as strings such as "Web: B", with "-"
 * standing for the ungrouped section.
 */
#include "StoreTestSupport.h"
#include "models/StoreTerminals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik;
using zorvik::test::Ids;
using zorvik::test::StoreFixture;
using zorvik::test::waiting;

TEST(SessionStoreModel, DisplayOrderTable) {
    struct Case {
        Ids order;
        Ids expected;
    } cases[] = {
        {{}, {"A", "B", "C"}},                    // nothing ordered: the order they were added
        {{"C", "A", "B"}, {"C", "A", "B"}},
        {{"C", "gone", "A", "B"}, {"C", "A", "B"}}, // an id without a session is skipped
        {{"B"}, {"B", "A", "C"}},                 // missing ones follow, in added order
        {{"gone"}, {"A", "B", "C"}},
    };
    // The order is set after the sessions are added, because adding a session also appends its id
    // to the order. A new fixture for each row keeps one row's order out of the next.
    for (const auto& c : cases) {
        StoreFixture f;
        f.addAll({"A", "B", "C"});
        f.store.setOrder(c.order);
        EXPECT_EQ(StoreFixture::ids(f.store.displaySessions()), c.expected);
    }
}

TEST(SessionStoreModel, AppendingAddsToSessionsAndOrderAndRelaysChanges) {
    StoreFixture f;
    int notices = 0;
    QObject::connect(&f.store, &SessionStore::changed, [&] { ++notices; });
    Session& a = f.add("A");
    EXPECT_EQ(f.store.order(), Ids{"A"});
    EXPECT_EQ(notices, 1);
    // A change made on the session itself must reach the store's signal: one notice came from
    // adding A, the second comes from here.
    a.setMuted(true);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(f.store.session("A"), &a);
    // A second session with the id "A" is refused, and neither the session list nor the order
    // grows.
    EXPECT_FALSE(f.store.appendSession(std::shared_ptr<Session>(f.make(2, {}, false, false, "A"))));
    EXPECT_EQ(f.store.sessions().size(), 1u);
    EXPECT_EQ(f.store.order(), Ids{"A"});
    // Ids match exactly, so a different case or a trailing space finds nothing.
    EXPECT_EQ(f.store.session("a"), nullptr);
    EXPECT_EQ(f.store.session("A "), nullptr);
}

TEST(SessionStoreModel, SectionsUngroupedFirstThenEveryGroup) {
    StoreFixture f;
    // Sections follow the order in which the groups are created here, whatever order their
    // sessions have.
    const std::string web = f.group("Web"), api = f.group("API"), empty = f.group("Empty");
    f.add("A", api);
    f.add("B", web);
    f.add("C", api);
    EXPECT_EQ(f.sections(), (Ids{"Web: B", "API: A C", "Empty:"})); // no empty ungrouped section

    f.add("D");
    // The display order C D B A only sorts within a section: API turns from "A C" into "C A" but
    // stays behind Web. The sidebar list is the sections joined: D, then B, then C A.
    f.store.setOrder({"C", "D", "B", "A"});
    EXPECT_EQ(f.sections(), (Ids{"-: D", "Web: B", "API: C A", "Empty:"}));
    EXPECT_EQ(StoreFixture::ids(f.store.groups().sidebarSessions()), (Ids{"D", "B", "C", "A"}));

    // A collapsed group still lists its sessions; hiding them is the view's.
    f.store.groups().toggleCollapsed(api);
    EXPECT_EQ(f.sections()[2], "API: C A");
    EXPECT_EQ(f.store.groups().sections()[0].identity(), "ungrouped");
    EXPECT_EQ(f.store.groups().sections()[1].identity(), web);
}

TEST(SessionStoreModel, ASessionOfAMissingGroupShowsWithTheUngrouped) {
    StoreFixture f;
    const std::string web = f.group("Web");
    f.add("A", web);
    f.add("B", "NO-SUCH-GROUP");
    f.add("C");
    EXPECT_EQ(f.sections(), (Ids{"-: B C", "Web: A"}));
    EXPECT_EQ(StoreFixture::ids(f.store.groups().sidebarSessions()), (Ids{"B", "C", "A"}));
}

TEST(SessionStoreModel, WaitingSortRanksInsideEachSectionOnly) {
    StoreFixture f;
    const std::string g = f.group("G");
    f.add("A");
    f.add("B");
    f.add("C");
    f.add("D", g);
    f.add("E", g);
    // B has the lower number, 100 against 200, yet C goes first because the kind of wait outranks
    // the number. A, which is not waiting, drops to the end.
    f.get("B").agent().setStatus(waiting(SessionState::idle, 100));  // another wait
    f.get("C").agent().setStatus(waiting(SessionState::perm, 200));  // a prompt ranks first
    f.get("E").agent().setStatus(waiting(SessionState::perm, 50));
    EXPECT_EQ(f.sections(), (Ids{"-: A B C", "G: D E"}));
    f.config->setAutoSortWaiting(true);
    EXPECT_EQ(f.sections(), (Ids{"-: C B A", "G: E D"}));

    // Equal ranks keep display order.
    StoreFixture same;
    same.config->setAutoSortWaiting(true);
    same.addAll({"A", "B", "C"});
    same.store.setOrder({"C", "A", "B"});
    EXPECT_EQ(same.sections(), (Ids{"-: C A B"}));
}

TEST(SessionStoreModel, CountsAndShellPids) {
    StoreFixture f;
    f.addAll({"A", "B", "C"});
    EXPECT_EQ(f.parts.statusPolicy().workingCount(), 0);
    EXPECT_TRUE(f.parts.terminals().shellPids().empty()); // no shell started yet
    StatusSnapshot working;
    working.state = SessionState::working;
    f.get("A").agent().setStatus(working);
    f.get("B").agent().setStatus(working);
    f.get("C").agent().setStuck(true);
    EXPECT_EQ(f.parts.statusPolicy().workingCount(), 2);
    EXPECT_EQ(f.parts.statusPolicy().stuckCount(), 1);

    // The explicit reference return type lets the tests assign through the call. The cast is
    // unchecked, so it relies on the fixture's sessions having fake terminals.
    auto pidOf = [](Session& s) -> pid_t& {
        return static_cast<test::FakeSessionTerminal&>(s.terminal()).pid;
    };
    pidOf(f.get("B")) = 4242;
    pidOf(f.get("C")) = 1; // never a real shell of ours
    auto quick = std::shared_ptr<Session>(f.make(9, {}, true, false, "Q"));
    pidOf(*quick) = 5151;
    f.parts.quickTerminals().adopt("A", quick);
    // Window sessions come before quick terminals, and C's pid of 1 is left out.
    EXPECT_EQ(f.parts.terminals().shellPids(), (std::vector<pid_t>{4242, 5151}));
    EXPECT_EQ(f.store.session("Q"), nullptr); // quick terminals are not sessions of the window
    // The pids are invented, so they are put back to -1 before the fixture is torn down.
    pidOf(f.get("B")) = -1;
    pidOf(*quick) = -1;
    pidOf(f.get("C")) = -1;
}

TEST(SessionStoreModel, QuickTerminalOpenNeedsAFocusedOwner) {
    StoreFixture f;
    f.addAll({"A", "B"});
    // The open state is kept per owner id and read through the focused session: nothing is open
    // with no focus or with B focused, and focusing A is enough to show it.
    f.store.window().setQuickTerminalOpenFor({"A"});
    EXPECT_FALSE(f.parts.quickTerminals().isOpen());
    f.store.focus("B");
    EXPECT_FALSE(f.parts.quickTerminals().isOpen());
    f.store.focus("A");
    EXPECT_TRUE(f.parts.quickTerminals().isOpen());
}

TEST(SessionStoreModel, OverlaysRecordUsageEveryTimeTheyOpen) {
    StoreFixture f;
    f.store.window().setOpen(Overlay::palette, true);
    f.store.window().setOpen(Overlay::palette, true);
    f.store.window().setOpen(Overlay::palette, false);
    f.store.window().setOpen(Overlay::switcher, true);
    f.store.window().setOpen(Overlay::search, true);
    f.store.window().setOpen(Overlay::grid, true);
    f.store.window().setOpen(Overlay::onboarding, true);
    f.store.window().setOpen(Overlay::profiles, true);
    f.store.window().setOpen(Overlay::acknowledgements, true);
    f.store.window().setOpen(Overlay::rowLayoutIntro, true);
    f.store.window().setOpen(Overlay::claudeHooksPrompt, true);
    // Opening the palette twice counts twice even though it was already open, and closing it adds
    // nothing. The last five overlays opened leave no usage entry.
    EXPECT_EQ(f.usage, (Ids{"commandPalette", "commandPalette", "quickSwitcher", "searchAllSessions", "missionControl"}));
    const WindowState& window = f.store.window();
    // Opening one overlay does not close another: grid is still open after profiles.
    EXPECT_TRUE(!window.isOpen(Overlay::palette) && window.isOpen(Overlay::grid) && window.isOpen(Overlay::profiles));
}

TEST(SessionGroup, JsonForm) {
    using nlohmann::json;
    SessionGroup plain{"ID", "Name", std::nullopt};
    // A group without a colour leaves the key out instead of writing null, though reading accepts
    // null and ignores unknown keys.
    EXPECT_EQ(plain.toJson(), json::parse(R"({"id":"ID","name":"Name"})"));
    SessionGroup coloured{"ID", "Name", "#ff8800"};
    EXPECT_EQ(SessionGroup::fromJson(coloured.toJson()), coloured);
    EXPECT_EQ(SessionGroup::fromJson(json::parse(R"({"id":"I","name":"N","colorHex":null,"x":1})")),
              (SessionGroup{"I", "N", std::nullopt}));
    // A missing or wrongly typed id or name, a colour that is neither string nor null, or a
    // non-object gives an empty result, not an exception.
    for (const char* bad : {R"({"name":"N"})", R"({"id":"I"})", R"({"id":1,"name":"N"})", R"({"id":"I","name":null})",
                            R"({"id":"I","name":"N","colorHex":5})", R"([])"})
        EXPECT_EQ(SessionGroup::fromJson(json::parse(bad)), std::nullopt) << bad;
    // The two groups differ only in colour, so the hash has to include it.
    EXPECT_NE(std::hash<SessionGroup>()(plain), std::hash<SessionGroup>()(coloured));
}
