/*
 * Runs the desktop notifier against a fake notification server on a private D-Bus session bus,
 * from session states to the keys typed back. evaluate() passes the fixture's rows through the
 * ledger, which picks those due, and the notifier posts them. Answers travel the other way and end
 * in the recording target. Server and notifier use separate connections, so tests wait with
 * spinUntil and call settle to have sent messages handled before they check. makeNotifier comes
 * before evaluate and settle, which use what it creates.
 */
#include "ui/SessionNotifier.h"

#include "EventLoop.h"
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "../models/RecordingNotificationTarget.h"
#include "TempHome.h"
#include "models/NotificationLedger.h"
#include "catalog/AppConfig.h"
#include "platform/EventSoundPlayer.h"

#include <QDBusConnectionInterface>
#include <gtest/gtest.h>
#include <optional>

#include <memory>

using namespace zorvik;
using zorvik::test::FakeNotificationServer;
using zorvik::test::spinUntil;

namespace {

// The store's side of notifying, as it will be wired: sessions with their
// status, focus and mute; a ledger; the notifier.
class SessionNotifierTest : public ::testing::Test {
protected:
    struct Row {
        NotificationSubject subject;
        bool muted = false;
    };

    // A fatal failure here makes gtest skip the test body, so no test runs without a bus. The
    // config file lies in the temporary home, so switches changed by a test stay out of the user's
    // own config.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
    }

    void startServer() {
        server = std::make_unique<FakeNotificationServer>(
            bus.connect(), QStringList{"actions", "body", "body-markup", "sound"});
        ASSERT_TRUE(server->start());
    }

    void makeNotifier() {
        notifierBus = bus.connect();
        notifier = std::make_unique<SessionNotifier>(*notifierBus, target, sounds, nullptr);
    }

    static StatusSnapshot status(std::optional<SessionState> state) {
        StatusSnapshot s;
        s.state = state;
        return s;
    }

    // Name and task get different texts, "New Session A" and "Task A", so a summary shows which
    // one was chosen. The target's entry is true just for perm; an empty state gives false.
    void add(const std::string& id, std::optional<SessionState> state, std::optional<AgentKind> agent,
             bool muted = false) {
        rows.push_back({{id, "New Session " + id, "Task " + id, agent, status(state)}, muted});
        target.sessions[id] = {state == SessionState::perm};
    }

    // Changes the row and the target together so that both agree on whether the session waits for
    // permission. Nothing is posted before the next evaluate().
    void setState(const std::string& id, std::optional<SessionState> state) {
        for (Row& r : rows)
            if (r.subject.id == id)
                r.subject.status = status(state);
        target.sessions[id] = {state == SessionState::perm};
    }

    // What the store does after each status batch.
    void evaluate(bool appActive = true) {
        // Every row goes in, also those with nothing to notify, so that the ledger can see a wait
        // end.
        std::vector<NotificationLedger::Candidate> candidates;
        for (const Row& r : rows)
            candidates.push_back(notificationCandidate(r.subject, r.subject.id == focusedID, r.muted, *config));
        for (const std::string& id : ledger.pending(candidates, appActive))
            for (const Row& r : rows)
                if (r.subject.id == id) {
                    notifier->post(sessionNotification(r.subject, *config));
                    break;
                }
    }

    // Lets everything sent on `from` arrive and be handled.
    void settle(QDBusConnection& from) { ASSERT_TRUE(test::PrivateSessionBus::settle(from, *notifierBus)); }

    // Searches from the newest call back, so with calls A, B, A it returns the id of the third.
    // notifyIds runs parallel to notifyCalls. The result is 0 when no summary matches.
    uint idOf(const QString& summary) const {
        for (size_t i = server->notifyCalls.size(); i-- > 0;)
            if (FakeNotificationServer::summaryOf(server->notifyCalls[i]) == summary)
                return server->notifyIds[i];
        return 0;
    }

    QStringList summaries() const {
        QStringList out;
        for (const QDBusMessage& m : server->notifyCalls)
            out << FakeNotificationServer::summaryOf(m);
        return out;
    }

    // Members are destroyed in reverse order, so the notifier goes before the connection, sounds
    // and target it was given, and the bus goes last.
    test::PrivateSessionBus bus;
    test::TempHome home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<FakeNotificationServer> server;
    test::RecordingNotificationTarget target;
    EventSoundPlayer sounds;
    std::optional<QDBusConnection> notifierBus;
    std::unique_ptr<SessionNotifier> notifier;
    NotificationLedger ledger;
    std::vector<Row> rows;
    std::optional<std::string> focusedID;
};

// B is added before A, so the expected order cannot come from sorting by id. Both wait for
// permission, yet one summary is the task and the other the session's name, as their agents
// differ.
TEST_F(SessionNotifierTest, OneNotificationPerEpisodeAndNoneForTheSeenMutedOrSwitchedOff) {
    startServer();
    makeNotifier();
    config->setNotifyOnIdle(false);
    add("B", SessionState::perm, AgentKind::antigravity);
    add("A", SessionState::perm, AgentKind::claude);
    add("F", SessionState::perm, AgentKind::claude); // focused
    add("M", SessionState::perm, AgentKind::claude, true);
    add("Q", SessionState::ask, AgentKind::claude); // questions follow the switched-off idle setting
    add("W", SessionState::working, AgentKind::claude);
    focusedID = "F";
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 2; }));
    // The replies carry the server's ids; this waits until the notifier has handled them, as
    // replacing A's notification later depends on its id.
    settle(server->bus());
    // In session order, also when they waited for the server's first answer.
    EXPECT_EQ(summaries(), (QStringList{"Task B", "New Session A"}));

    // The same wait across more status batches: nothing new, even once the
    // window goes to the background.
    evaluate();
    // F was seen while the app was active, so going to the background must not raise that same
    // wait late.
    evaluate(false);
    settle(server->bus());
    EXPECT_EQ(server->notifyCalls.size(), 2u);

    // A's wait ends and a new one starts: a second notification that
    // replaces the first.
    const uint firstA = idOf("New Session A");
    // firstA is read before this because idOf returns the newest match. The evaluate() between the
    // two states lets the ledger see the wait end; without it the ledger would be given perm both
    // times.
    setState("A", SessionState::working);
    evaluate();
    setState("A", SessionState::perm);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 3; }));
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls[2]), firstA);

    // Switching questions on while Q waits notifies it with the next batch.
    config->setNotifyOnIdle(true);
    // Q's state has not changed: unlike F's wait, one held back by the setting is not used up.
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 4; }));
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[3]), "Task Q");
}

TEST_F(SessionNotifierTest, PermissionNotificationsOfferApproveAndDenyWithTheirSound) {
    startServer();
    makeNotifier();
    add("A", SessionState::perm, AgentKind::claude);
    add("B", SessionState::idle, AgentKind::claude);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 2; }));

    // These are the arguments of Notify: 0 the application name, 3 the summary, 4 the body, 5 the
    // actions, 6 the hints. Actions are a flat list of key and label pairs, so three actions make
    // six strings.
    const QVariantList a = server->notifyCalls[0].arguments();
    EXPECT_EQ(a[0].toString(), "Zorvik Terminal");
    EXPECT_EQ(a[3].toString(), "New Session A");
    EXPECT_EQ(a[4].toString(), "Task A\nNeeds permission");
    EXPECT_EQ(a[5].toStringList(), (QStringList{"default", "Open", "APPROVE", "Approve", "DENY", "Deny"}));
    // The hints arrive as a packed D-Bus map, which qdbus_cast unpacks.
    QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
    EXPECT_EQ(hints.value("category").toString(), "x-zorvik.permission");
    EXPECT_EQ(hints.value("sound-name").toString(), "dialog-warning"); // the permission sound's event
    EXPECT_EQ(hints.value("desktop-entry").toString(), "zorvik");

    const QVariantList b = server->notifyCalls[1].arguments();
    EXPECT_EQ(b[3].toString(), "Task B");
    EXPECT_EQ(b[4].toString(), "Waiting for you");
    EXPECT_EQ(b[5].toStringList(), (QStringList{"default", "Open"}));
    hints = qdbus_cast<QVariantMap>(b[6]);
    EXPECT_FALSE(hints.contains("category"));
    EXPECT_EQ(hints.value("sound-name").toString(), "complete"); // the turn sound's event

    // Sounds off: the server is told to stay quiet.
    config->setSoundsEnabled(false);
    // B must leave idle and return to be due again. A's unchanged wait adds nothing, so the third
    // call is B's.
    setState("B", SessionState::working);
    evaluate();
    setState("B", SessionState::idle);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 3; }));
    hints = qdbus_cast<QVariantMap>(server->notifyCalls[2].arguments()[6]);
    EXPECT_FALSE(hints.contains("sound-name"));
    EXPECT_TRUE(hints.value("suppress-sound").toBool());
}

TEST_F(SessionNotifierTest, ApproveAndDenyTypeIntoTheRightSession) {
    startServer();
    makeNotifier();
    add("A", SessionState::perm, AgentKind::claude);
    add("B", SessionState::perm, AgentKind::codex);
    add("C", SessionState::perm, AgentKind::claude);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 3; }));
    settle(server->bus());
    server->invokeAction(idOf("New Session A"), "APPROVE", "token-a");
    server->invokeAction(idOf("New Session B"), "DENY");
    server->invokeAction(idOf("New Session C"), "default");
    // Each action gives one activate, with the token if there is one, and one focus, so three
    // actions make six calls. APPROVE also types a carriage return and DENY an escape; the default
    // action types nothing, so C is missing from typed.
    ASSERT_TRUE(spinUntil([&] { return target.calls.size() == 6; }));
    settle(server->bus());
    EXPECT_EQ(target.typed, (std::map<std::string, std::string>{{"A", "\r"}, {"B", "\x1b"}}));
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{"activate:token-a", "focus:A", "activate:", "focus:B", "activate:", "focus:C"}));
}

TEST_F(SessionNotifierTest, ForgedAnswersAndUnknownIdsChangeNothing) {
    startServer();
    makeNotifier();
    add("A", SessionState::perm, AgentKind::claude);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 1; }));
    settle(server->bus());
    const uint id = server->notifyIds[0];

    // These signals carry the right id and key and differ from a real answer only in the
    // connection that sends them. They go out once as a broadcast and once addressed to the
    // notifier, whose bus name is read from its own Notify call.
    QDBusConnection forger = bus.connect();
    const QString client = server->notifyCalls[0].service();
    for (bool targeted : {false, true}) {
        QDBusMessage s = targeted ? QDBusMessage::createTargetedSignal(client, FakeNotificationServer::path,
                                                                      FakeNotificationServer::iface, "ActionInvoked")
                                  : QDBusMessage::createSignal(FakeNotificationServer::path,
                                                               FakeNotificationServer::iface, "ActionInvoked");
        s << id << QString("APPROVE");
        forger.send(s);
    }
    // Without settling, the checks below could pass just because the signals had not arrived. The
    // next answer does come from the server, but with an id no notification has.
    settle(forger);
    server->invokeAction(id + 7, "APPROVE");
    settle(server->bus());
    EXPECT_TRUE(target.calls.empty());
    EXPECT_TRUE(target.typed.empty());

    // Withdrawn, it cannot be answered either.
    notifier->withdraw("zorvik-A");
    ASSERT_TRUE(spinUntil([&] { return server->closeCalls.size() == 1; }));
    EXPECT_EQ(server->closeCalls[0], id);
    server->open.insert(id);
    server->invokeAction(id, "APPROVE");
    settle(server->bus());
    EXPECT_TRUE(target.typed.empty());
}

TEST_F(SessionNotifierTest, DetachedItIgnoresAnswers) {
    startServer();
    makeNotifier();
    add("A", SessionState::perm, AgentKind::claude);
    evaluate();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 1; }));
    settle(server->bus());
    // The notification went out while attached and its id is known, so being detached is the one
    // reason to drop this answer. Not even an activate may be recorded.
    notifier->setAttached(false);
    server->invokeAction(server->notifyIds[0], "APPROVE");
    settle(server->bus());
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(SessionNotifierTest, WithoutAServiceNothingFailsAndNothingIsSaid) {
    // Static because a message handler is a plain function pointer, so its lambda cannot capture.
    // Cleared because the content would survive a repeated run in the same process.
    static QStringList messages;
    messages.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    makeNotifier();
    std::vector<NotificationPermission> seen;
    QObject::connect(notifier.get(), &SessionNotifier::permissionChanged,
                     [&](NotificationPermission p) { seen.push_back(p); });
    EXPECT_EQ(notifier->permission(), NotificationPermission::unknown);
    // Refreshing, posting and withdrawing all meet a bus without a service, yet the permission may
    // change only once, with one signal.
    notifier->refreshPermission();
    add("A", SessionState::perm, AgentKind::claude);
    evaluate();
    notifier->withdraw("zorvik-A");
    ASSERT_TRUE(spinUntil([&] { return notifier->permission() == NotificationPermission::unavailable; }));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(seen, std::vector<NotificationPermission>{NotificationPermission::unavailable});

    // No refresh is asked for here: the notifier has to notice by itself that a service has
    // appeared.
    startServer();
    ASSERT_TRUE(spinUntil([&] { return notifier->permission() == NotificationPermission::allowed; }));
}

} // namespace
