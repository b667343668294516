// The store's side of a live update: its picture, the panes it hands over,
// the sessions rebuilt from a picture, what it gives up, and everything it
// takes back after a rollback, over real terminal views and real
// pseudo-terminals.
#include "StoreLifecycleSupport.h"
#include "StoreTestSupport.h"

#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"
#include "snapshot/ScreenSnapshot.h"
#include "terminal/MovableTerminal.h"
#include "terminal/PtyFork.h"
#include "terminal/PtyProcess.h"
#include "terminal/SessionTerminalView.h"

#include <QInputMethodEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {
namespace {

using test::Ids;

// Only EBADF means that the descriptor is closed; a failure for another reason still counts as
// open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A child sleeping on a pseudo-terminal of its own; killed and reaped at
// the end unless a process took it over.
struct PtyChild {
    int master = -1;
    pid_t pid = 0;
    PtyChild() {
        PtyForkRequest request;
        request.executable = "/bin/sleep";
        request.arguments = {"/bin/sleep", "600"};
        request.environment = {"PATH=/usr/bin:/bin"};
        request.windowSize = {24, 80, 0, 0};
        PtyForkResult result = forkPty(request);
        EXPECT_TRUE(result.ok()) << result.errorMessage();
        master = result.master;
        pid = result.pid;
    }
    // A test that gives the child to a session's process sets pid to 0 afterwards. Otherwise this
    // would kill and reap a process that now has another owner, and could wait on a pid that is
    // already gone.
    ~PtyChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// What the terminal views use; a base, so that it is made before the store
// and outlives it.
struct ViewParts {
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
};

// A store whose sessions have real terminal views (never shown, so no
// shell starts by itself).
struct HandoffStore : ViewParts, test::StoreFixture {
    // Destroyed before the StoreFixture base, as members go before bases, so the children still
    // held here are ended while the store and its views exist.
    std::vector<std::unique_ptr<PtyChild>> children;

    // ViewParts is the first base and is complete by the time withViews() takes it from *this.
    // StoreFixture is not built yet at that point, which is why withViews() is static and touches
    // nothing but its arguments.
    explicit HandoffStore(StoreServices neighbours = {})
        : StoreFixture(withViews(std::move(neighbours), *this)) {}

    static StoreServices withViews(StoreServices neighbours, ViewParts& parts) {
        neighbours.makeTerminal = SessionTerminalHost::factory(parts.desktop, parts.turns, parts.sweeps);
        return neighbours;
    }

    // spawn() gives no session while a live update holds the list, so call this only while the
    // role lets sessions be opened. The reference is good until the session is closed.
    Session& spawnNamed(const std::string& name) {
        Profile profile;
        profile.name = name;
        profile.cwd = home.path().string();
        Session* s = parts.lifecycle().spawn(profile);
        return *s;
    }
    // The cast holds because withViews() puts the factory for these hosts into each HandoffStore;
    // a terminal of another kind would throw here.
    SessionTerminalHost& host(Session& s) { return dynamic_cast<SessionTerminalHost&>(s.terminal()); }
    SessionTerminalView& view(Session& s) { return host(s).view(); }
    // Connects the session's process to a fresh child: its shell runs.
    PtyChild& run(Session& s) {
        // The child stays in the list with its pid set, so the store's end kills it. A test that
        // ends the shells through the store first has to clear that pid.
        children.push_back(std::make_unique<PtyChild>());
        host(s).process().connect(children.back()->master, children.back()->pid);
        return *children.back();
    }
    // The ids come in ascending order, not in the order the sessions were made, so callers sort
    // what they expect.
    std::vector<std::string> panes() {
        std::vector<std::string> ids;
        for (const auto& [id, pane] : parts.handoff().panes())
            ids.push_back(id);
        return ids;
    }
};

TEST(SessionStoreHandoff, APictureAdoptedByAnotherStoreGivesBackTheSameRecords) {
    HandoffStore a;
    Session& one = a.spawnNamed("one");
    Session& two = a.spawnNamed("two");
    Session& three = *a.parts.lifecycle().spawn(std::nullopt);
    const std::string g = a.store.groups().create("work", one.id());
    a.store.groups().assign(two.id(), g);
    a.store.groups().toggleCollapsed(g);
    a.store.focus(two.id());
    // toggle() acts on the focused session, so the focus goes to two before it and on to three
    // after it. The picture then holds a quick terminal whose owner is not the focused session.
    a.parts.quickTerminals().toggle(); // a quick terminal for two
    a.store.focus(three.id());
    two.setMuted(true);
    one.setCustomName("named by hand");
    // Three sessions were spawned; a counter of 9 cannot be mistaken for one counted anew from the
    // records.
    a.store.setSessionCounter(9);
    a.store.setOrder({three.id(), one.id(), two.id()});

    const HandoffStoreRecord picture = a.parts.handoff().storeRecord();
    const std::vector<HandoffSessionRecord> records = a.parts.handoff().sessionRecords();
    ASSERT_EQ(records.size(), 4u);
    // Quick terminals follow the sessions in the records and name their owner, so an owner is
    // already known when its quick terminal is read.
    EXPECT_EQ(records.back().ownerID, two.id());

    HandoffStore b;
    const auto panes = b.parts.handoff().adopt(picture, records);
    EXPECT_EQ(panes.size(), 4u) << "every rebuilt session and quick terminal has a pane";
    for (const auto& [id, pane] : panes)
        EXPECT_FALSE(pane->process().running()) << "an adopted session starts no shell";
    // The second store is asked for its own records and picture, so whatever adopt() dropped or
    // altered shows up as a difference between the two.
    EXPECT_EQ(b.parts.handoff().sessionRecords(), records);
    HandoffStoreRecord back = b.parts.handoff().storeRecord();
    EXPECT_EQ(back, picture);
}

// The quick terminal that had the keyboard has it again in the store that
// adopts the picture; one that was open but not focused leaves it with the
// focused session's pane.
TEST(SessionStoreHandoff, TheQuickTerminalWithTheKeyboardKeepsItAcrossTheHandOver) {
    for (const bool quickHasKeys : {true, false}) {
        SCOPED_TRACE(quickHasKeys ? "quick terminal focused" : "pane focused");
        HandoffStore a;
        Session& one = a.spawnNamed("one");
        a.store.focus(one.id());
        a.parts.quickTerminals().toggle();
        ASSERT_TRUE(a.store.window().quickTerminalFocused());
        // Only the keyboard moves away. The quick terminal stays open, so the picture must tell
        // "open" and "focused" apart.
        if (!quickHasKeys)
            a.store.window().setQuickTerminalFocused(false); // as a click in the pane does
        const HandoffStoreRecord picture = a.parts.handoff().storeRecord();
        // The picture names the quick terminal only when it has the keyboard; no value stands for
        // the focused session's pane.
        EXPECT_EQ(picture.keyboardFocus, quickHasKeys ? std::optional<std::string>("quickTerminal") : std::nullopt);

        HandoffStore b;
        b.parts.handoff().adopt(picture, a.parts.handoff().sessionRecords());
        EXPECT_EQ(b.store.window().quickTerminalFocused(), quickHasKeys);
        EXPECT_EQ(b.parts.handoff().storeRecord().keyboardFocus, picture.keyboardFocus);
    }
}

TEST(SessionStoreHandoff, PanesLeaveOutEndedShellsWhoseRecordsStillTravel) {
    HandoffStore f;
    Session& running = f.spawnNamed("running");
    // No child is ever connected to this one, so its process is not running and panes() leaves it
    // out, while its record is still listed.
    Session& ended = f.spawnNamed("ended");
    f.run(running);
    f.store.focus(running.id());
    f.parts.quickTerminals().toggle();
    Session* quick = f.parts.quickTerminals().current();
    ASSERT_NE(quick, nullptr);
    f.run(*quick);
    Ids want{running.id(), quick->id()};
    // The ids are made at run time, so which of the two comes first is known only after sorting.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(f.panes(), want);
    Ids recordIDs;
    for (const auto& r : f.parts.handoff().sessionRecords())
        recordIDs.push_back(r.id);
    // The records keep the order of the sessions with the quick terminal last, so this list is
    // compared unsorted.
    EXPECT_EQ(recordIDs, (Ids{running.id(), ended.id(), quick->id()}));
    // session() finds quick terminals as well as ordinary sessions, running or not, and answers
    // nullptr for an id it does not know.
    EXPECT_EQ(f.parts.handoff().session(quick->id()), quick);
    EXPECT_EQ(f.parts.handoff().session(ended.id()), &ended);
    EXPECT_EQ(f.parts.handoff().session("nobody"), nullptr);
}

TEST(SessionStoreHandoff, StoreRecordListsSetsInAscendingOrder) {
    HandoffStore f;
    std::vector<Session*> made;
    for (const char* n : {"a", "b", "c"})
        made.push_back(&f.spawnNamed(n));
    // Opened in the reverse of the order in which the sessions were made, so that the list is not
    // sorted merely because of how it was filled.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        f.store.focus((*it)->id());
        f.parts.quickTerminals().toggle();
    }
    const std::string g1 = f.group("zeta"), g2 = f.group("alpha");
    f.store.groups().toggleCollapsed(g1);
    f.store.groups().toggleCollapsed(g2);
    const HandoffStoreRecord r = f.parts.handoff().storeRecord();
    EXPECT_TRUE(std::is_sorted(r.collapsedGroups.begin(), r.collapsedGroups.end()));
    // An empty list counts as sorted too, so the size is what shows that both groups are there.
    EXPECT_EQ(r.collapsedGroups.size(), 2u);
    EXPECT_TRUE(std::is_sorted(r.quickTerminalOpenFor.begin(), r.quickTerminalOpenFor.end()));
    EXPECT_EQ(r.quickTerminalOpenFor.size(), 3u);
    EXPECT_FALSE(r.windowFrame) << "no main window";

    StoreServices framed;
    test::scriptedWindow(framed).onPrimaryWindowFrame = [] { return std::optional<QRect>(QRect(10, 20, 800, 600)); };
    HandoffStore g(framed);
    // The frame is written as a position followed by a size: x 10 and y 20, then 800 wide and 600
    // high.
    EXPECT_EQ(g.parts.handoff().storeRecord().windowFrame, "{{10, 20}, {800, 600}}");
}

// Builds the record of a session, or of a quick terminal when an owner is given: having an owner
// also makes it scratch. The tests give quick terminals the number 0, as numbers belong to
// ordinary sessions.
HandoffSessionRecord record(const std::string& id, std::int64_t number, std::optional<std::string> owner = {}) {
    HandoffSessionRecord r;
    r.id = id;
    r.number = number;
    r.createdAt = HandoffSessionRecord{}.createdAt;
    r.isScratch = owner.has_value();
    r.ownerID = std::move(owner);
    r.title = "title " + id;
    r.cwd = "/tmp";
    return r;
}

TEST(SessionStoreHandoff, AdoptPlacesWhatItCanAndRepairsTheRest) {
    HandoffStore f;
    f.store.setSessionCounter(12);
    HandoffStoreRecord picture;
    // The picture and the records disagree on purpose. "gone" has no record and s3 is missing from
    // the order, so the result is s2, s1 and then s3 at the end.
    picture.order = {"gone", "s2", "s1"};
    // The focused session was not handed over either, so the focus must fall to the first one
    // shown, s2, and the layout must hold that one alone.
    picture.focusedSessionID = "gone";
    picture.sessionCounter = 5;
    // Three sessions are marked as having an open quick terminal, but only s1 gets one from the
    // records; the marks of s2 and s3 must go.
    picture.quickTerminalOpenFor = {"s1", "s2", "s3"};
    std::vector<HandoffSessionRecord> records = {
        record("s1", 1), record("s2", 2), record("s3", 3),
        record("q1", 0, "s1"),   // placed
        record("q1b", 0, "s1"),  // s1 has one already: skipped
        record("qx", 0, "gone"), // owner not handed over: skipped
    };
    // Scratch without an owner cannot come out of record(), which ties the two together, so the
    // flag is set by hand.
    HandoffSessionRecord ownerless = record("q0", 0);
    ownerless.isScratch = true;
    records.push_back(ownerless); // scratch without an owner: skipped
    records[0].notified = true;

    const auto panes = f.parts.handoff().adopt(picture, records);
    Ids ids;
    for (const auto& [id, pane] : panes)
        ids.push_back(id);
    EXPECT_EQ(ids, (Ids{"q1", "s1", "s2", "s3"}));
    EXPECT_EQ(f.store.order(), (Ids{"s2", "s1", "s3"})) << "unknown ids dropped, missing ones appended";
    EXPECT_EQ(f.store.focusedSessionID(), "s2") << "the first in display order";
    ASSERT_TRUE(f.store.layout());
    EXPECT_EQ(f.store.layout()->leaves(), Ids{"s2"});
    // The larger of the two counters wins: 12 here against 5 in the picture. The second store
    // below has 2 and takes the 5. A lower counter could give out a number that is already in use.
    EXPECT_EQ(f.store.sessionCounter(), 12) << "never lower than either side's";
    EXPECT_EQ(f.store.window().quickTerminalOpenFor(), (std::set<std::string>{"s1"}));
    // The notified flag travels with the record, so the new store knows that s1 has already been
    // announced and s2 has not.
    EXPECT_TRUE(f.parts.statusPolicy().notifiedNeedsYou().contains("s1"));
    EXPECT_FALSE(f.parts.statusPolicy().notifiedNeedsYou().contains("s2"));
    EXPECT_EQ(f.store.session("s3")->title(), "title s3");

    HandoffStore g;
    g.store.setSessionCounter(2);
    picture.focusedSessionID = "s1";
    g.parts.handoff().adopt(picture, {record("s1", 1), record("s2", 2)});
    EXPECT_EQ(g.store.focusedSessionID(), "s1");
    EXPECT_EQ(g.store.sessionCounter(), 5);
}

TEST(SessionStoreHandoff, DiscardDropsARebuiltSessionOrQuickTerminal) {
    HandoffStore f;
    HandoffStoreRecord picture;
    picture.focusedSessionID = "s1";
    picture.quickTerminalOpenFor = {"s2"};
    f.parts.handoff().adopt(picture, {record("s1", 1), record("s2", 2), record("q2", 0, "s2")});

    // Dropping a quick terminal also takes away its owner's mark for having one open; the owner
    // itself stays.
    f.parts.handoff().discard("q2");
    EXPECT_EQ(f.parts.quickTerminals().all().count("s2"), 0u);
    EXPECT_TRUE(f.store.window().quickTerminalOpenFor().empty());

    // s1 has the focus when it is dropped, so the focus has to pass to s2, the only session left.
    f.parts.handoff().discard("s1");
    EXPECT_EQ(f.store.session("s1"), nullptr);
    EXPECT_EQ(f.store.order(), Ids{"s2"});
    EXPECT_EQ(f.store.focusedSessionID(), "s2");

    f.parts.handoff().discard("unknown");
    EXPECT_EQ(f.store.sessions().size(), 1u);

    HandoffStore g;
    g.parts.handoff().adopt({}, {record("s1", 1), record("q1", 0, "s1")});
    g.parts.handoff().discard("s1");
    EXPECT_TRUE(g.parts.quickTerminals().all().empty()) << "a quick terminal goes with its owner";
}

// In the store's order: text an input method composes in a terminal, an
// overlay that takes typing, then what the windows report.
TEST(SessionStoreHandoff, WhatAHandoffWouldLose) {
    // The rows pile several causes on one another to show which wins. In the second, marked text,
    // palette and window report are all present and the marked text is named; in the third, the
    // palette wins over the modal window.
    struct Case {
        const char* name;
        bool marked;
        bool palette;
        std::optional<UnsavedInput> windows; // what the windows report
        std::optional<UnsavedInput> want;
    } cases[] = {
        {"nothing", false, false, std::nullopt, std::nullopt},
        {"marked text and the palette at once", true, true, UnsavedInput::editingField, UnsavedInput::composingText},
        {"the palette", false, true, UnsavedInput::modalOrSheet, UnsavedInput::overlayOpen},
        {"a modal window or sheet", false, false, UnsavedInput::modalOrSheet, UnsavedInput::modalOrSheet},
        {"a focused field with text", false, false, UnsavedInput::editingField, UnsavedInput::editingField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreServices neighbours;
        test::scriptedWindow(neighbours).onUnsavedWindowInput = [&c] { return c.windows; };
        HandoffStore f(std::move(neighbours));
        Session& s = f.spawnNamed("s");
        // Declared after the store, so it is destroyed first, and a widget deletes its children.
        // That is why the view is taken out of it again at the end of each round.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        f.view(s).setParent(&window);
        layout->addWidget(&f.view(s));
        window.show();
        if (c.marked) {
            // The event carries composed text and commits nothing, which leaves the character
            // marked in the terminal.
            QInputMethodEvent compose("\u3042", {});
            QCoreApplication::sendEvent(&f.view(s), &compose);
        }
        if (c.palette)
            f.store.window().setOpen(Overlay::palette, true);
        EXPECT_EQ(f.parts.handoff().wouldLose(), c.want);
        f.view(s).setParent(nullptr); // the session owns its view
    }
}

TEST(SessionStoreHandoff, ReleasingTheServicesStopsWatchingAndClearsTheBadge) {
    std::vector<int> badges;
    std::vector<bool> attached;
    StoreServices neighbours;
    test::scriptedNotifications(neighbours).onBadge = [&](int n) { badges.push_back(n); };
    test::scriptedNotifications(neighbours).onAttach = [&](bool a) { attached.push_back(a); };
    auto agents = std::make_shared<test::FakeStoreAgents>();
    // The test keeps a share of the agents, so it can still count the starts of the feed after the
    // store has been given them.
    neighbours.agents = agents;
    HandoffStore f(neighbours);
    f.parts.housekeeping().startWatching();
    ASSERT_TRUE(f.parts.housekeeping().isWatching());
    f.parts.handoff().releaseServices();
    EXPECT_FALSE(f.parts.housekeeping().isWatching());
    EXPECT_EQ(badges, std::vector<int>{0});
    EXPECT_EQ(attached, std::vector<bool>{false});

    // Even an empty reclaim takes the services back: watching starts again and the notifications
    // are attached once more. The feed has then started twice, once for startWatching() and once
    // here.
    EXPECT_TRUE(f.parts.handoff().reclaim({}));
    EXPECT_TRUE(f.parts.housekeeping().isWatching());
    EXPECT_EQ(agents->feedStarts, 2);
    EXPECT_EQ(attached, (std::vector<bool>{false, true}));
}

TEST(SessionStoreHandoff, ReclaimReconnectsKeptTerminalsAndClosesWhatHasNoSession) {
    HandoffStore f;
    Session& kept = f.spawnNamed("kept");
    Session& already = f.spawnNamed("already running");
    f.run(already);
    PtyChild keptChild, stray, duplicate;

    // One terminal for each outcome: a session without a shell takes its terminal, an unknown id
    // has none to give it to, and a session that already runs refuses a second one.
    HandoffReclaim reclaim;
    reclaim.terminals[kept.id()] = {keptChild.master, keptChild.pid};
    reclaim.terminals["no such session"] = {stray.master, stray.pid};
    reclaim.terminals[already.id()] = {duplicate.master, duplicate.pid};
    // A kept terminal without a session makes the result false, but the others are still dealt
    // with: the checks below find the first one connected and the last one closed.
    EXPECT_FALSE(f.parts.handoff().reclaim(reclaim)) << "one kept terminal found no session";

    EXPECT_TRUE(f.host(kept).process().running());
    EXPECT_EQ(f.host(kept).process().shellPid(), keptChild.pid);
    EXPECT_EQ(f.host(kept).process().childfd(), keptChild.master);
    // stray and duplicate keep their pids. Only their terminals were closed by the reclaim, so
    // their destructors still have to end the processes.
    keptChild.pid = 0; // the session's process owns it now
    EXPECT_FALSE(isOpen(stray.master));
    EXPECT_FALSE(isOpen(duplicate.master)) << "a session already running keeps its own terminal";
    EXPECT_NE(f.host(already).process().shellPid(), duplicate.pid);
}

// After a trial the new version's screens come back with the terminals: a
// session with a screen holds its output and awaits it (it is rebuilt off
// the main thread by the handoff), nothing redrawn over it. A session whose
// screen could not come back says that its output of the trial is lost.
TEST(SessionStoreHandoff, ReclaimAwaitsTheTrialsScreensOrSaysWhatWasLost) {
    HandoffStore f;
    Session& given = f.spawnNamed("given back");
    Session& lost = f.spawnNamed("lost");
    Session& quiet = f.spawnNamed("quiet");
    // All three start with the same screen, so what differs afterwards comes from the reclaim
    // alone.
    for (Session* s : {&given, &lost, &quiet})
        f.view(*s).feed("before the trial\r\n$ ");
    // What the new version showed for the first: more than this side saw.
    SessionTerminalHost there(std::nullopt, {}, nullptr, f.turns, f.sweeps);
    // A host of its own plays the other side. Its screen has a line that this store never saw, as
    // after output printed during the trial.
    there.view().feed("before the trial\r\nprinted in the trial\r\n$ ");
    const ScreenSnapshot::Encoded screen = there.takeSnapshot(100, std::nullopt).encoded();
    ASSERT_TRUE(screen.ok());
    PtyChild a, b, c;

    HandoffReclaim reclaim;
    reclaim.trial = 2;
    reclaim.terminals[given.id()] = {a.master, a.pid};
    reclaim.terminals[lost.id()] = {b.master, b.pid};
    reclaim.terminals[quiet.id()] = {c.master, c.pid};
    // Only the first session has a screen to come. The second is listed as having lost output, and
    // the third is in neither list, so nothing may be said on its terminal.
    reclaim.screens[given.id()] = std::string(screen.bytes.begin(), screen.bytes.end());
    reclaim.outputLost = {lost.id()};
    EXPECT_TRUE(f.parts.handoff().reclaim(reclaim));
    a.pid = b.pid = c.pid = 0; // the sessions' processes own them now

    const std::string note = HandoffReclaim::lostNote;
    // Joins the rows into one text, with an empty line for a row that has no value, so the note
    // can be searched for wherever it stands.
    auto text = [](Session& s) {
        std::string out;
        for (const auto& row : s.terminal().screenRowTexts())
            out += row.value_or("") + "\n";
        return out;
    };
    EXPECT_TRUE(f.host(given).awaitsScreen());
    // Output has to wait: if it were shown before the screen arrived, the screen would be laid
    // over it.
    EXPECT_TRUE(f.host(given).heldOutput.has_value()) << "what the program prints waits for its screen";
    EXPECT_EQ(text(given).find(note), std::string::npos);
    EXPECT_FALSE(f.host(lost).awaitsScreen());
    EXPECT_NE(text(lost).find(note), std::string::npos) << text(lost);
    EXPECT_NE(text(lost).find("before the trial"), std::string::npos) << "the screen stays as it was";
    EXPECT_EQ(text(quiet).find(note), std::string::npos) << "nothing of it was read over there";
    for (Session* s : {&given, &lost, &quiet})
        EXPECT_TRUE(f.host(*s).process().running());
}

TEST(SessionStoreHandoff, ReclaimTakesInWhatTheTrialOpenedAndClosed) {
    HandoffStore f;
    Session& one = f.spawnNamed("one");
    Session& two = f.spawnNamed("two");
    f.run(one);
    f.store.focus(two.id());
    // The quick terminal belongs to two, the session that the trial closes, so the test can see
    // that it does not outlive its owner.
    f.parts.quickTerminals().toggle();
    const std::string twoQuick = f.parts.quickTerminals().current()->id();
    f.store.focus(one.id());
    // Read after both sessions were spawned. The session made in the trial has a number three
    // higher, and the counter has to catch up with it.
    const std::int64_t counter = f.store.sessionCounter();

    PtyChild made, madeQuick, clash, orphan;
    HandoffReclaim reclaim;
    const std::string twoID = two.id(); // the session goes with the reclaim
    reclaim.closed = {twoID};
    HandoffSessionRecord fresh = record("fresh", counter + 3);
    HandoffSessionRecord freshQuick = record("freshQuick", 0, one.id());
    HandoffSessionRecord again = record(one.id(), 1);
    HandoffSessionRecord lost = record("lost", 0, "gone owner");
    // Four records with four fates: a new session, a new quick terminal for one, a record of a
    // session that already runs here, and a quick terminal whose owner does not exist. The last
    // two cannot be placed and their terminals are closed.
    reclaim.created = {{fresh, {made.master, made.pid}},
                       {freshQuick, {madeQuick.master, madeQuick.pid}},
                       {again, {clash.master, clash.pid}},
                       {lost, {orphan.master, orphan.pid}}};
    // The journal is the trial's last picture. Its order, its groups and its session titles
    // replace what this store had when it handed over.
    HandoffReclaim::Journal latest;
    latest.store.order = {"fresh", one.id()};
    latest.store.groups = {SessionGroup{"g", "later group", std::nullopt}};
    HandoffSessionRecord renamed = one.handoffRecord(std::nullopt, false);
    renamed.title = "renamed in the new version";
    latest.sessions = {renamed};
    reclaim.latest = latest;

    // Still true although two of the created terminals were closed. A false result came above from
    // a kept terminal without a session, not from a created record that could not be placed.
    EXPECT_TRUE(f.parts.handoff().reclaim(reclaim));
    EXPECT_EQ(f.store.session(twoID), nullptr) << "closed in the new version";
    EXPECT_EQ(f.parts.handoff().session(twoQuick), nullptr) << "its quick terminal went with it";
    Session* taken = f.store.session("fresh");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(f.host(*taken).process().shellPid(), made.pid);
    made.pid = 0;
    Session* quick = f.parts.handoff().session("freshQuick");
    ASSERT_NE(quick, nullptr);
    // The quick terminal has to be filed under its owner's id and not only be found by its own.
    EXPECT_EQ(f.parts.quickTerminals().all().at(one.id()).get(), quick);
    EXPECT_EQ(f.host(*quick).process().shellPid(), madeQuick.pid);
    madeQuick.pid = 0;
    EXPECT_FALSE(isOpen(clash.master)) << "a record whose session runs here: its terminal is closed";
    EXPECT_FALSE(isOpen(orphan.master));
    EXPECT_EQ(f.store.sessionCounter(), counter + 3) << "numbers given out in the trial are not given again";
    EXPECT_EQ(f.store.order(), (Ids{"fresh", one.id()}));
    EXPECT_EQ(f.store.groups().list().size(), 1u);
    EXPECT_EQ(one.title(), "renamed in the new version");
    EXPECT_EQ(f.store.focusedSessionID(), one.id());
}

// A session shown beside the focused one and closed in the new version
// leaves no empty pane behind once everything is taken back.
TEST(SessionStoreHandoff, ASessionClosedInTheNewVersionTakesItsPaneWithIt) {
    HandoffStore f;
    Session& one = f.spawnNamed("one");
    Session& two = f.spawnNamed("two");
    Session& three = f.spawnNamed("three");
    // One stands beside a column of two above three. When two goes, its branch has a single child
    // left and gives way to it, so the leaves are one and three.
    f.store.setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(one.id()),
                                     Layout::branch(SplitOrientation::vertical, Layout::leaf(two.id()),
                                                    Layout::leaf(three.id()))));
    f.store.setFocusedSessionID(one.id());

    HandoffReclaim reclaim;
    const std::string twoID = two.id(); // the session goes with the reclaim
    reclaim.closed = {twoID};
    EXPECT_TRUE(f.parts.handoff().reclaim(reclaim));
    EXPECT_EQ(f.store.session(twoID), nullptr);
    ASSERT_TRUE(f.store.layout().has_value());
    EXPECT_EQ(f.store.layout()->leaves(), (Ids{one.id(), three.id()}));
    EXPECT_EQ(f.store.focusedSessionID(), one.id()) << "the focus stays where it was";
}

// A restored session that was never shown has no shell yet. A live update
// carries it as a record: the new version keeps it as it was, waiting to
// start its shell until it is first shown, instead of dropping it for want
// of a terminal.
TEST(SessionStoreHandoff, ASessionWithoutAShellTravelsAsARecordAndStartsWhenFirstShown) {
    // The two cases differ only in when the view settles: after the store has learned that no
    // terminal comes, or before. In the second the start must be put off and then made good.
    struct Case {
        const char* name;
        bool shownBeforeConfirmation; // the view settled while the session still awaited its terminal
    } cases[] = {{"shown afterwards", false}, {"shown while awaiting its terminal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffStore a;
        Session& running = a.spawnNamed("running");
        a.run(running);
        Profile resume;
        resume.name = "resumable";
        resume.cwd = a.home.path().string();
        resume.command = "echo resumed; exec sleep 600";
        Session& waiting = *a.parts.lifecycle().spawn(resume);
        waiting.setCustomName("never opened");
        waiting.setColor("#ff8800");
        a.store.groups().assign(waiting.id(), a.group("work"));
        a.store.focus(waiting.id());
        // The quick terminal is opened while waiting has the focus, so it becomes the third
        // record, and like its owner it has no shell.
        a.parts.quickTerminals().toggle(); // a quick terminal without a shell too
        const std::string quickID = a.parts.quickTerminals().current()->id();
        a.store.focus(running.id());

        const HandoffStoreRecord picture = a.parts.handoff().storeRecord();
        const std::vector<HandoffSessionRecord> records = a.parts.handoff().sessionRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_FALSE(records[0].waitingToStart);
        EXPECT_TRUE(records[1].waitingToStart);
        EXPECT_TRUE(records[2].waitingToStart);
        // The records carry all three, while the terminals carry one. The flag waitingToStart is
        // how the other side tells a shell that never started from one that is missing.
        EXPECT_EQ(a.panes(), Ids{running.id()}) << "only the running shell travels as a terminal";

        HandoffStore b;
        const auto panes = b.parts.handoff().adopt(picture, records);
        ASSERT_EQ(panes.size(), 3u);
        Session* kept = b.store.session(waiting.id());
        ASSERT_NE(kept, nullptr);
        if (c.shownBeforeConfirmation)
            test::reports(*kept).ready(); // adopting: starts nothing yet
        EXPECT_FALSE(b.host(*kept).process().running());
        // The running one's terminal arrives; none comes for the other two.
        PtyChild& handed = b.run(*b.store.session(running.id()));
        // discard() is what says that no terminal will come. For a record that was waiting to
        // start it keeps the session, unlike the records dropped in the discard test above.
        b.parts.handoff().discard(waiting.id());
        b.parts.handoff().discard(quickID);

        ASSERT_EQ(b.store.session(waiting.id()), kept) << "the session stays";
        ASSERT_NE(b.parts.handoff().session(quickID), nullptr) << "its quick terminal stays";
        EXPECT_EQ(b.store.order(), picture.order);
        // The whole picture has to match, so discard() may not have touched the focus, the layout
        // or the marks of open quick terminals either.
        EXPECT_EQ(b.parts.handoff().storeRecord(), picture);
        std::vector<HandoffSessionRecord> expected = records;
        if (c.shownBeforeConfirmation)
            expected[1].waitingToStart = false; // its shell started at once
        EXPECT_EQ(b.parts.handoff().sessionRecords(), expected)
            << "name, group, colour, folder and command as they were";

        if (!c.shownBeforeConfirmation) {
            EXPECT_FALSE(b.host(*kept).process().running()) << "not started until shown";
            test::reports(*kept).ready();
        }
        EXPECT_TRUE(b.host(*kept).process().running()) << "started with its own command once shown";
        // A different pid shows that the session started a shell of its own and was not given the
        // one that belongs to the running session.
        EXPECT_NE(b.host(*kept).process().shellPid(), handed.pid);
        EXPECT_TRUE(test::spinUntil(
            [&] {
                const auto rows = kept->terminal().screenRowTexts();
                // The row must be exactly "resumed", which is what the command prints, so a row
                // that merely shows the command's text does not count.
                return std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r && *r == "resumed"; });
            },
            20000));
        // Cleared before the shells are ended through the store, so that the child's destructor
        // does not kill and wait for the same pid again.
        handed.pid = 0; // b's process owns it now
        b.parts.lifecycle().terminateAll();
    }
}

// A rollback gives the old version back its sessions: one that had no shell
// keeps its record and stays unstarted, and one whose shell the new version
// started during the trial takes that shell back instead of starting
// another.
TEST(SessionStoreHandoff, ARollbackKeepsASessionWithoutAShellAndTakesBackOneStartedInTheTrial) {
    HandoffStore f;
    Session& running = f.spawnNamed("running");
    PtyChild& mine = f.run(running);
    Session& waiting = f.spawnNamed("waiting");
    waiting.setCustomName("never opened");
    Session& openedInTrial = f.spawnNamed("opened in the trial");
    f.store.groups().assign(waiting.id(), f.group("work"));
    // Taken before the services are released, as the state that the rollback has to give back.
    const std::vector<HandoffSessionRecord> before = f.parts.handoff().sessionRecords();
    f.parts.handoff().releaseServices();

    const pid_t runningPid = mine.pid;
    HandoffReclaim reclaim;
    // Handed over: this process no longer reads it and keeps a duplicate.
    const auto detached = f.host(running).process().detach(false);
    ASSERT_TRUE(detached);
    reclaim.terminals[running.id()] = {detached->fd, detached->pid};
    PtyChild startedThere;
    // The record has the id of a session that is still here without a shell. It comes back among
    // the created ones, since its terminal did not exist at the hand-over.
    HandoffSessionRecord started = openedInTrial.handoffRecord(std::nullopt, false);
    started.waitingToStart = false;
    reclaim.created = {{started, {startedThere.master, startedThere.pid}}};
    HandoffReclaim::Journal latest;
    latest.store = f.parts.handoff().storeRecord();
    latest.sessions = before;
    reclaim.latest = latest;

    EXPECT_TRUE(f.parts.handoff().reclaim(reclaim));
    ASSERT_EQ(f.store.session(waiting.id()), &waiting);
    EXPECT_FALSE(f.host(waiting).process().running()) << "still not started";
    // The records follow the order of spawning, so index 1 is the waiting session, and its name,
    // group and waiting flag must all be as before.
    EXPECT_EQ(f.parts.handoff().sessionRecords()[1], before[1]);
    EXPECT_EQ(f.host(running).process().shellPid(), runningPid);

    // The same object has to be there still: the shell is connected to the existing session, and
    // no second one is built from the record.
    ASSERT_EQ(f.store.session(openedInTrial.id()), &openedInTrial);
    EXPECT_EQ(f.host(openedInTrial).process().shellPid(), startedThere.pid);
    test::reports(openedInTrial).ready(); // shown later: no second shell
    EXPECT_EQ(f.host(openedInTrial).process().shellPid(), startedThere.pid);
    startedThere.pid = 0;
    mine.pid = 0;
    f.parts.lifecycle().terminateAll();
}

TEST(SessionStoreHandoff, CreatedSessionGoesToTheEndOfTheOrderWithoutALatestPicture) {
    HandoffStore f;
    Session& one = f.spawnNamed("one");
    PtyChild made;
    HandoffReclaim reclaim;
    // No journal is set, so there is no order to take over, and the new session goes after those
    // already here.
    reclaim.created = {{record("fresh", 4), {made.master, made.pid}}};
    EXPECT_TRUE(f.parts.handoff().reclaim(reclaim));
    EXPECT_EQ(f.store.order(), (Ids{one.id(), "fresh"}));
    EXPECT_TRUE(f.host(*f.store.session("fresh")).process().running());
    made.pid = 0;
}

TEST(SessionStoreHandoff, TrialStartsAndClosesAreReported) {
    HandoffRole role = HandoffRole::trial;
    std::vector<std::string> created, closed;
    std::vector<bool> withPane;
    StoreServices neighbours;
    // The role is read through a reference each time it is asked for, so assigning to the variable
    // later changes what the store sees.
    neighbours.handoffRole = [&] { return role; };
    HandoffStore f(neighbours);
    QObject::connect(&f.parts.handoff(), &StoreHandoff::sessionStarted,
                     [&](const HandoffSessionRecord& r, MovableTerminal* pane) {
                         // The owner is written into the entry so that one comparison covers both
                         // which sessions were announced and which of them was a quick terminal.
                         created.push_back(r.id + (r.ownerID ? " of " + *r.ownerID : ""));
                         withPane.push_back(pane != nullptr);
                     });
    QObject::connect(&f.parts.handoff(), &StoreHandoff::sessionClosed,
                     [&](const std::string& id) { closed.push_back(id); });

    Session& s = f.spawnNamed("s");
    f.host(s).setEvents(&s);
    test::reports(s).ready(); // the view settled: the shell starts
    f.store.focus(s.id());
    f.parts.quickTerminals().toggle();
    Session* quick = f.parts.quickTerminals().current();
    test::reports(*quick).ready();
    // Each start is told once the view has settled, with its pane; the quick terminal also names
    // the session it belongs to.
    EXPECT_EQ(created, (Ids{s.id(), quick->id() + " of " + s.id()}));
    EXPECT_EQ(withPane, (std::vector<bool>{true, true}));

    role = HandoffRole::none;
    Session& later = f.spawnNamed("later");
    test::reports(later).ready();
    EXPECT_EQ(created.size(), 2u) << "outside a trial nothing is announced";

    // Copied first, because the close destroys both sessions and their ids with them.
    const std::string quickID = quick->id(), sessionID = s.id();
    f.parts.lifecycle().close(sessionID, false, true);
    // The quick terminal is reported before its owner. The role is already none here, so a close
    // is announced outside a trial as well, while a start is not.
    EXPECT_EQ(closed, (Ids{quickID, sessionID}));
    f.parts.lifecycle().terminateAll();
}

// While a live update moves the list (giving it, or not yet taking it over)
// no session is opened or closed, quick terminals included: each refusal
// says why in the window and nothing is made or ended.
TEST(SessionStoreHandoff, WhileTheSessionsTravelNoneIsOpenedOrClosed) {
    // Sending, watching and receiving hold the list. A trial does not: its sessions are in use,
    // and what it opens or closes is reported instead.
    struct Case {
        HandoffRole role;
        bool held;
    } cases[] = {{HandoffRole::none, false},    {HandoffRole::sending, true}, {HandoffRole::watching, true},
                 {HandoffRole::receiving, true}, {HandoffRole::trial, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.role));
        HandoffRole role = HandoffRole::none;
        StoreServices neighbours;
        neighbours.handoffRole = [&] { return role; };
        HandoffStore f(neighbours);
        Session& first = f.spawnNamed("first");
        Session& second = f.spawnNamed("second");
        const std::string secondID = second.id(); // the session goes with its close
        f.store.focus(first.id());
        // Set only after both sessions exist. Under a holding role spawn() would have given none,
        // and spawnNamed() needs one.
        role = c.role;

        f.parts.quickTerminals().toggle();
        Profile profile;
        profile.cwd = f.home.path().string();
        Session* made = f.parts.lifecycle().spawn(profile);
        f.parts.lifecycle().close(secondID, false, true);
        if (!c.held) {
            EXPECT_TRUE(made);
            EXPECT_TRUE(f.parts.quickTerminals().of(first.id()));
            EXPECT_FALSE(f.store.session(secondID));
            f.parts.lifecycle().terminateAll();
            continue;
        }
        EXPECT_FALSE(made);
        EXPECT_FALSE(f.parts.quickTerminals().of(first.id()));
        EXPECT_TRUE(f.store.session(secondID));
        // Closing all of them at once is refused like closing a single one, so both sessions are
        // still counted afterwards.
        f.parts.lifecycle().closeAll();
        EXPECT_EQ(f.store.sessions().size(), 2u);
        // The window shows the latest refusal, the one for closing; the earlier refusals to open
        // have been replaced by it.
        EXPECT_EQ(f.store.window().toast(), "Zorvik is moving its sessions to the new version, so no session can be "
                                            "closed right now. Try again in a moment.");
        // The caller's word is put into the sentence, so the same function serves opening and
        // closing.
        EXPECT_EQ(f.parts.lifecycle().heldByHandoff("opened"),
                  "Zorvik is moving its sessions to the new version, so no session can be opened right now. "
                  "Try again in a moment.");
        role = HandoffRole::none;
        f.parts.lifecycle().terminateAll();
    }
}

}  // namespace
}  // namespace zorvik
