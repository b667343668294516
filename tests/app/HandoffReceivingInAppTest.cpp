// The application launched to receive a live update, with this test as the
// giving process: it stays hidden and starts nothing of its own until it
// takes over, and a refusal ends it without it ever showing itself.
#include "../handoff/HandoffEngineTestSupport.h"

#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "TempHome.h"
#include "catalog/AppConfig.h"
#include "control/ControlCommands.h"
#include "control/ControlServer.h"
#include "control/SessionStoreControl.h"
#include "handoff/AppChrome.h"
#include "handoff/HandoffState.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/Housekeeping.h"
#include "models/StoreHandoff.h"
#include "platform/AppVersion.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "ui/MainWindow.h"
#include "update/UpdateChecker.h"
#include "handoff/HandoffWire.h"
#include "handoff/ReceivingHandoff.h"

#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Counts every time a widget is shown.
struct ShowCounter : QObject {
    int shown = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

struct ReceivingLaunch {
    test::TempHome home;
    std::string socket;
    int listener = -1;
    // `fromVersion`: the version the giving process says it is, if any.
    explicit ReceivingLaunch(const std::string& fromVersion = {}) {
        socket = (fs::path(std::getenv("HOME")) / "h.sock").string();
        listener = HandoffWire::listen(socket);
        ::setenv("ZORVIK_HANDOFF_SOCKET", socket.c_str(), 1);
        ::setenv("ZORVIK_HANDOFF_TOKEN", std::string(64, 'c').c_str(), 1);
        ::setenv("ZORVIK_HANDOFF_PARENT", std::to_string(::getpid()).c_str(), 1);
        if (!fromVersion.empty())
            ::setenv("ZORVIK_HANDOFF_FROM_VERSION", fromVersion.c_str(), 1);
    }
    ~ReceivingLaunch() {
        ::close(listener);
        for (const char* name :
             {"ZORVIK_HANDOFF_SOCKET", "ZORVIK_HANDOFF_TOKEN", "ZORVIK_HANDOFF_PARENT", "ZORVIK_HANDOFF_FROM_VERSION"})
            ::unsetenv(name);
    }
    // The application's connection, as the old version accepts it, once it
    // has greeted; none when it did not come.
    std::unique_ptr<test::Peer> greeted() const {
        const auto accepted = HandoffWire::acceptOne(listener, 60);
        if (!accepted)
            return nullptr;
        auto peer = std::make_unique<test::Peer>(*accepted);
        return peer->waitFor<HandoffMessages::Hello>() ? std::move(peer) : nullptr;
    }
    // The options of the application this process's launch makes.
    static ZorvikTerminalApp::Options options(bool watchStatus = false) {
        ZorvikTerminalApp::Options o = test::quietOptions(watchStatus);
        o.launch = HandoffLaunch::fromThisProcess();
        return o;
    }
};

TEST(HandoffReceivingInApp, ARefusedReceiverExits0WithoutEverMakingWindowOrTray) {
    ReceivingLaunch launch;
    ASSERT_TRUE(HandoffLaunch::fromThisProcess());
    ZorvikTerminalApp app(ReceivingLaunch::options());
    int trayChanges = 0;
    QObject::connect(&app.chrome(), &AppChrome::menuBarInsertedChanged, [&](bool) { ++trayChanges; });
    std::optional<int> exitStatus;
    ASSERT_TRUE(app.receivingHandoff());
    app.receivingHandoff()->options().exit = [&](int status) { exitStatus = status; };
    EXPECT_FALSE(app.windowMade());
    EXPECT_EQ(app.handoffState().role, HandoffRole::receiving);
    EXPECT_FALSE(app.chrome().menuBarInserted());

    const std::unique_ptr<test::Peer> greeted = launch.greeted();
    ASSERT_TRUE(greeted) << "no greeting";
    test::Peer& oldVersion = *greeted;
    oldVersion.send(HandoffMessages::Refused{"badToken"});
    ASSERT_TRUE(test::spinUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(*exitStatus, 0);
    EXPECT_FALSE(app.windowMade());
    EXPECT_EQ(trayChanges, 0);
    EXPECT_FALSE(app.chrome().menuBarInserted());
    EXPECT_TRUE(app.store().sessions().empty()); // no first session either
    EXPECT_FALSE(app.controlServer().isListening());
}

TEST(HandoffReceivingInApp, TakesOverAtTheOldFrameThenCommitsAndRunsAsAnyLaunch) {
    ReceivingLaunch launch;
    ZorvikTerminalApp app(ReceivingLaunch::options(/*watchStatus=*/true));
    std::optional<int> exitStatus;
    ASSERT_TRUE(app.receivingHandoff());
    app.receivingHandoff()->options().exit = [&](int status) { exitStatus = status; };
    EXPECT_FALSE(app.windowMade()) << "made once the sessions are adopted";

    const std::unique_ptr<test::Peer> greeted = launch.greeted();
    ASSERT_TRUE(greeted) << "no greeting";
    test::Peer& oldVersion = *greeted;
    HandoffStoreRecord store;
    store.windowFrame = "{{140, 90}, {980, 610}}";
    store.wasActive = true;
    store.sessionCounter = 7;
    oldVersion.send(HandoffMessages::Welcome{store, {}});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
    // Made before the cut-over, still hidden: the screens that come after
    // it do not wait for the window to be made.
    EXPECT_TRUE(app.windowMade());
    EXPECT_FALSE(app.window().isVisible());
    oldVersion.send(HandoffMessages::SnapshotsDone{});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
    ShowCounter counter;
    app.window().installEventFilter(&counter);
    // Confirmed, not yet released: still out of sight.
    test::drainMainQueue();
    EXPECT_EQ(counter.shown, 0);
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_EQ(app.handoffState().role, HandoffRole::receiving);

    oldVersion.send(HandoffMessages::Released{});
    ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::trial; }));
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.window().frameGeometry(), QRect(140, 90, 980, 610));
    EXPECT_TRUE(app.chrome().menuBarInserted());
    EXPECT_TRUE(app.storeParts().housekeeping().isWatching());
    EXPECT_EQ(app.controlServer().isListening(), app.config().controlServerEnabled());
    EXPECT_TRUE(app.store().sessions().empty()); // the handed-over list, however short, is the list
    EXPECT_FALSE(app.updateChecker().timerRunning());
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Heartbeat>());

    oldVersion.send(HandoffMessages::Commit{});
    ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::none; }));
    EXPECT_FALSE(app.receivingHandoff()->receiver());
    EXPECT_FALSE(exitStatus);
    EXPECT_EQ(app.store().sessionCounter(), 7);
}

// The running version's window was moved and resized while the screens
// travelled: the window shows where it is at the release, not where it was
// at the welcome, and stays there after the commit.
TEST(HandoffReceivingInApp, TheWindowShowsWhereTheOldOneWasAtTheReleaseAndStaysThere) {
    ReceivingLaunch launch;
    ZorvikTerminalApp app(ReceivingLaunch::options());
    ASSERT_TRUE(app.receivingHandoff());
    app.receivingHandoff()->options().exit = [](int) {};
    const std::unique_ptr<test::Peer> greeted = launch.greeted();
    ASSERT_TRUE(greeted) << "no greeting";
    test::Peer& oldVersion = *greeted;
    HandoffStoreRecord store;
    store.windowFrame = "{{140, 90}, {980, 610}}";
    oldVersion.send(HandoffMessages::Welcome{store, {}});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
    oldVersion.send(HandoffMessages::SnapshotsDone{});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
    oldVersion.send(HandoffMessages::Released{"{{120, 80}, {1100, 700}}", std::nullopt});
    ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::trial; }));
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.window().frameGeometry(), QRect(120, 80, 1100, 700));
    oldVersion.send(HandoffMessages::Commit{});
    ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::none; }));
    test::drainMainQueue();
    EXPECT_EQ(app.window().frameGeometry(), QRect(120, 80, 1100, 700));
}

// After the commit the banner says where the sessions went: a move from a
// newer version is a move, from an older one (or one that does not say) an
// update.
TEST(HandoffReceivingInApp, TheBannerAfterTheCommitSaysWhetherTheSessionsMovedBack) {
    struct Case {
        std::string from;
        std::string title;
    };
    const Case cases[] = {
        {"999.0.0", "Moved to Zorvik " + appVersion()},
        {"0.0.1", "Updated to Zorvik " + appVersion()},
        {"", "Updated to Zorvik " + appVersion()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + c.from);
        ReceivingLaunch launch(c.from);
        ZorvikTerminalApp app(ReceivingLaunch::options());
        ASSERT_TRUE(app.receivingHandoff());
        app.receivingHandoff()->options().exit = [](int) {};
        const std::unique_ptr<test::Peer> greeted = launch.greeted();
        ASSERT_TRUE(greeted) << "no greeting";
        test::Peer& oldVersion = *greeted;
        HandoffStoreRecord store;
        store.windowFrame = "{{100, 100}, {900, 600}}";
        oldVersion.send(HandoffMessages::Welcome{store, {}});
        ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
        oldVersion.send(HandoffMessages::SnapshotsDone{});
        ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
        oldVersion.send(HandoffMessages::Released{});
        ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::trial; }));
        oldVersion.send(HandoffMessages::Commit{});
        ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::none; }));

        auto* title = app.window().findChild<QLabel*>("updateBannerTitle");
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return title->isVisible() && !title->text().isEmpty(); }));
        EXPECT_EQ(title->text().toStdString(), c.title);
    }
}

// A screen of `lines` numbered lines ("restored 0" first), encoded.
std::string restoredScreen(int lines) {
    snapshot_test::TestTerminal terminal(80, 24);
    for (int i = 0; i < lines; ++i)
        terminal.feed("restored " + std::to_string(i) + "\r\n");
    auto encoded = terminal.capture().encoded();
    EXPECT_TRUE(encoded.ok());
    return std::string(encoded.bytes.begin(), encoded.bytes.end());
}

// The screens of hidden sessions come during the trial. Until one is
// here, a control read of its session waits for it instead of answering
// with an empty screen, and a scrollback clear is applied to the screen
// once it is rebuilt, where it was asked among the held output, instead
// of being undone by the late replay.
TEST(HandoffReceivingInApp, AHiddenScreenStillToComeIsWaitedForByReadsAndKeepsAClearAskedMeanwhile) {
    ReceivingLaunch launch;
    ZorvikTerminalApp app(ReceivingLaunch::options());
    ASSERT_TRUE(app.receivingHandoff());
    app.receivingHandoff()->options().exit = [](int) {};

    const std::unique_ptr<test::Peer> greeted = launch.greeted();
    ASSERT_TRUE(greeted) << "no greeting";
    test::Peer& oldVersion = *greeted;
    const std::vector<std::string> ids = {"shown", "read", "cleared"};
    HandoffMessages::Welcome welcome;
    welcome.laterScreens = true;
    welcome.store.order = ids;
    welcome.store.focusedSessionID = "shown";
    welcome.store.windowFrame = "{{100, 100}, {900, 600}}";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        HandoffSessionRecord r;
        r.id = ids[i];
        r.number = std::int64_t(i) + 1;
        r.title = ids[i];
        r.cwd = std::getenv("HOME");
        welcome.sessions.push_back(r);
    }
    oldVersion.send(welcome);
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
    ASSERT_EQ(oldVersion.nth<HandoffMessages::Prepared>(0).firstScreens, std::vector<std::string>{"shown"});

    // "cleared" echoes what it reads, so output can be made to come after
    // the clear.
    std::vector<std::unique_ptr<test::PtyChild>> children;
    children.push_back(std::make_unique<test::PtyChild>());
    children.push_back(std::make_unique<test::PtyChild>("echo read-held; exec sleep 600"));
    children.push_back(std::make_unique<test::PtyChild>(
        "stty -echo; echo before-clear; while read l; do echo \"after-clear $l\"; done"));
    HandoffMessages::Terminals terminals;
    terminals.detachedAt = std::chrono::system_clock::now();
    std::vector<int> masters;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        terminals.terminals.push_back({ids[i], children[i]->pid});
        masters.push_back(std::exchange(children[i]->master, -1));
    }
    oldVersion.send(terminals, masters);
    oldVersion.send(HandoffMessages::Snapshot{"shown", restoredScreen(5)});
    oldVersion.send(HandoffMessages::SnapshotsDone{});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
    oldVersion.send(HandoffMessages::Released{});
    ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::trial; }));

    Session* cleared = app.store().session("cleared");
    ASSERT_NE(cleared, nullptr);
    SessionTerminalHost& clearedTerminal = dynamic_cast<SessionTerminalHost&>(cleared->terminal());
    ASSERT_FALSE(clearedTerminal.view().isVisible());
    // Until its screen comes the running version may still read the
    // terminal: what the program prints waits in it, unread here.
    auto waiting = [&](int bytes) {
        int n = 0;
        const int master = clearedTerminal.process().childfd();
        return master >= 0 && ::ioctl(master, FIONREAD, &n) == 0 && n >= bytes &&
               clearedTerminal.heldOutput == std::string();
    };
    const int beforeClear = int(std::string("before-clear\r\n").size());
    ASSERT_TRUE(test::spinUntil([&] { return waiting(beforeClear); }));

    SessionStoreControl control(app.storeParts());
    std::optional<std::string> readReply;
    ControlCommands::respond(R"({"command":"read_session","args":{"id":"read","lines":500}})", &control,
                             [&](std::string bytes) { readReply = std::move(bytes); });
    cleared->terminal().clearScrollback(); // as the sidebar's "Clear Scrollback" for that session
    cleared->terminal().sendAsTyped("typed\r");
    // Typed input reaches the program meanwhile.
    ASSERT_TRUE(
        test::spinUntil([&] { return waiting(beforeClear + int(std::string("after-clear typed\r\n").size())); }));
    test::drainMainQueue();
    EXPECT_FALSE(readReply) << "answered before the screen came: " << readReply.value_or("");

    oldVersion.send(HandoffMessages::Snapshot{"read", restoredScreen(200)});
    oldVersion.send(HandoffMessages::Snapshot{"cleared", restoredScreen(200)});
    oldVersion.send(HandoffMessages::SnapshotsDone{});
    ASSERT_TRUE(test::spinUntil([&] { return readReply.has_value(); }));
    const auto reply = nlohmann::json::parse(*readReply);
    ASSERT_TRUE(reply.value("ok", false)) << *readReply;
    const std::string read = reply["result"].value("text", "");
    EXPECT_NE(read.find("restored 0\n"), std::string::npos) << read;
    EXPECT_LT(read.find("restored 199"), read.find("read-held")) << read;

    ASSERT_TRUE(test::spinUntil([&] { return !clearedTerminal.heldOutput; }));
    // Once rebuilt, the terminal is read in the hidden sessions' turns:
    // wait for what waited in it to be shown.
    test::spinUntil([&] { return cleared->terminal().bufferText().find("after-clear typed") != std::string::npos; });
    const std::string text = cleared->terminal().bufferText();
    EXPECT_EQ(text.find("restored 0\n"), std::string::npos) << "the clear was undone:\n" << text;
    EXPECT_NE(text.find("after-clear typed"), std::string::npos) << text;
    EXPECT_LT(text.find("before-clear"), text.find("after-clear typed")) << text;
}

// The keyboard comes back where the old version had it: in the quick
// terminal, or in a session's find bar, or else in the focused session's
// pane; never in the shell behind the quick terminal or the find bar. The
// window takes the old one's client area exactly.
TEST(HandoffReceivingInApp, TakesOverWithTheKeyboardWhereTheOldVersionHadIt) {
    struct Case {
        const char* name;
        std::optional<std::string> keyboardFocus;
        const char* holder; // "quick", "find" or "pane"
    } cases[] = {{"quick terminal", "quickTerminal", "quick"}, {"find bar", "find:main", "find"}, {"pane", {}, "pane"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivingLaunch launch;
        ZorvikTerminalApp app(ReceivingLaunch::options());
        ASSERT_TRUE(app.receivingHandoff());
        app.receivingHandoff()->options().exit = [](int) {};
        const std::unique_ptr<test::Peer> greeted = launch.greeted();
        ASSERT_TRUE(greeted) << "no greeting";
        test::Peer& oldVersion = *greeted;
        HandoffMessages::Welcome welcome;
        welcome.store.order = {"main"};
        welcome.store.focusedSessionID = "main";
        welcome.store.quickTerminalOpenFor = {"main"};
        welcome.store.windowFrame = "{{118, 60}, {904, 584}}";
        welcome.store.windowClientArea = "{{120, 80}, {900, 560}}";
        welcome.store.keyboardFocus = c.keyboardFocus;
        HandoffSessionRecord main;
        main.id = "main";
        main.number = 1;
        main.cwd = std::getenv("HOME");
        HandoffSessionRecord quick = main;
        quick.id = "quick";
        quick.number = 2;
        quick.isScratch = true;
        quick.ownerID = "main";
        welcome.sessions = {main, quick};
        oldVersion.send(welcome);
        ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
        test::PtyChild mainChild, quickChild;
        HandoffMessages::Terminals terminals;
        terminals.detachedAt = std::chrono::system_clock::now();
        terminals.terminals = {{"main", mainChild.pid}, {"quick", quickChild.pid}};
        oldVersion.send(terminals, {std::exchange(mainChild.master, -1), std::exchange(quickChild.master, -1)});
        oldVersion.send(HandoffMessages::SnapshotsDone{});
        ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
        oldVersion.send(HandoffMessages::Released{});
        ASSERT_TRUE(test::spinUntil([&] { return app.handoffState().role == HandoffRole::trial; }));
        EXPECT_EQ(app.window().geometry(), QRect(120, 80, 900, 560));

        auto viewOf = [&](const std::string& id) -> QWidget* {
            Session* s = app.storeParts().handoff().session(id);
            return s ? SessionTerminalHost::viewOf(s->terminal()) : nullptr;
        };
        QWidget* expected = nullptr;
        auto holds = [&] {
            QWidget* focus = app.window().focusWidget();
            if (std::string(c.holder) == "find")
                return focus && TerminalView::inFindBar(focus) && viewOf("main")->isAncestorOf(focus);
            expected = viewOf(std::string(c.holder) == "quick" ? "quick" : "main");
            return focus == expected;
        };
        EXPECT_TRUE(test::spinUntil(holds, 10000))
            << "the keyboard is in " << (app.window().focusWidget() ? app.window().focusWidget()->objectName().toStdString() : "nothing");
        EXPECT_EQ(app.store().window().quickTerminalFocused(), std::string(c.holder) == "quick");
        // Reaped with the children's ends: the sessions own the masters now.
        mainChild.pid = quickChild.pid = 0;
        for (const char* id : {"main", "quick"})
            if (Session* s = app.storeParts().handoff().session(id); s && s->terminal().shellPid() > 0)
                ::kill(s->terminal().shellPid(), SIGKILL);
    }
}

} // namespace
} // namespace zorvik
