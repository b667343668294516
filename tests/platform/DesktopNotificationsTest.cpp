/*
 * Checks the desktop notification client against a fake server on a private D-Bus daemon, so the
 * user's own desktop is never involved. Calls go from show() and close() over the bus to the
 * server, which records them; the server's signals come back to the client and are recorded by the
 * fixture. Notifications are known to the caller by key and to the server by a number, and much of
 * what is tested is the mapping between the two while replies are late, servers change or signals
 * are forged. Everything is asynchronous: a test spins until something arrives, or settles the bus
 * before claiming that nothing did.
 */
#include "platform/DesktopNotifications.h"

#include "EventLoop.h"
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <gtest/gtest.h>
#include <optional>

#include <memory>
#include <tuple>
#include <vector>

using namespace zorvik;
using zorvik::test::FakeNotificationServer;
using zorvik::test::spinUntil;

namespace {

// One actionInvoked signal as the client reported it; the defaulted comparison lets a test check
// all three strings at once.
struct Action {
    QString key, action, token;
    bool operator==(const Action&) const = default;
};

// Holds one bus, at most one server and one client at a time. A test starts them itself, in the
// order it needs, since some begin with no server or replace it midway.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    // The capabilities decide how the client sends its text and sounds, so each test names those
    // it relies on.
    void startServer(QStringList capabilities) {
        server = std::make_unique<FakeNotificationServer>(bus.connect(), std::move(capabilities));
        ASSERT_TRUE(server->start());
    }

    // The connection is kept beside the client because settle() needs to know whose incoming
    // messages to wait for. The recorded actions, closings and sounds are not cleared here, so a
    // test that makes several clients has to do that itself.
    void makeClient() {
        clientBus = bus.connect();
        client = std::make_unique<DesktopNotifications>(
            *clientBus, DesktopNotifications::Identity{"Zorvik Terminal", "zorvik", "zorvik"});
        QObject::connect(client.get(), &DesktopNotifications::actionInvoked,
                         [this](const QString& k, const QString& a, const QString& t) { actions.push_back({k, a, t}); });
        QObject::connect(client.get(), &DesktopNotifications::closed,
                         [this](const QString& k, uint r) { closings.emplace_back(k, r); });
        client->setSoundFallback([this](const QString& e) { fallbackSounds << e; });
    }

    static DesktopNotification note(const QString& key, const QString& summary = "Title") {
        DesktopNotification n;
        n.key = key;
        n.summary = summary;
        n.body = "Waiting for you";
        return n;
    }

    // Shows and waits until the server has answered, returning its id.
    uint showAndWait(DesktopNotification n) {
        // Compared with the count before the call, so the helper also works after earlier
        // notifications. It must not be used while replies are held, as the client would not yet
        // know the id returned.
        const size_t before = server->notifyCalls.size();
        client->show(std::move(n));
        EXPECT_TRUE(spinUntil([&] { return server->notifyCalls.size() > before; }));
        // Let the client read the reply before the test goes on.
        settle(server->bus());
        return server->lastId;
    }

    // Waits until everything sent so far by `from` has reached the client
    // and been handled.
    void settle(QDBusConnection& from) { ASSERT_TRUE(test::PrivateSessionBus::settle(from, *clientBus)); }

    // Declared first and so destroyed last, after the server and the client that are connected to
    // it.
    test::PrivateSessionBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::optional<QDBusConnection> clientBus;
    std::unique_ptr<DesktopNotifications> client;
    std::vector<Action> actions;
    std::vector<std::pair<QString, uint>> closings;
    QStringList fallbackSounds;
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheExactArgumentsAndHints) {
    startServer({"actions", "body", "body-markup", "sound"});
    makeClient();
    DesktopNotification n = note("zorvik-s1", "New Session 1");
    // Holds every kind of character that needs escaping in markup here: angle brackets, an
    // ampersand and quotes.
    n.body = "Fix <b> & \"quotes\"";
    n.actions = {{"default", "Open"}, {"APPROVE", "Approve"}, {"DENY", "Deny"}};
    n.category = "x-zorvik.permission";
    n.soundEvent = "message-new-instant";
    client->show(n);
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 1; }));

    const QDBusMessage& m = server->notifyCalls[0];
    // Eight arguments in a fixed order, read below as a[0] to a[7]. The types are checked as well
    // as the values, since a D-Bus call is matched by its signature.
    EXPECT_EQ(m.signature(), "susssasa{sv}i");
    const QVariantList a = m.arguments();
    EXPECT_EQ(a[0].toString(), "Zorvik Terminal");
    // Zero means that no earlier notification is replaced.
    EXPECT_EQ(a[1].toUInt(), 0u);
    EXPECT_EQ(a[2].toString(), "zorvik");
    EXPECT_EQ(a[3].toString(), "New Session 1");
    // The server reads markup, so the agent's text is escaped.
    EXPECT_EQ(a[4].toString(), "Fix &lt;b&gt; &amp; &quot;quotes&quot;");
    // Actions travel as one flat list, each key followed by its label.
    EXPECT_EQ(a[5].toStringList(), (QStringList{"default", "Open", "APPROVE", "Approve", "DENY", "Deny"}));
    const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
    // The urgency hint has to be a byte on the wire; a plain int would carry the right number with
    // the wrong type.
    EXPECT_EQ(hints.value("urgency").typeId(), QMetaType::UChar);
    EXPECT_EQ(hints.value("urgency").toUInt(), 1u);
    EXPECT_EQ(hints.value("desktop-entry").toString(), "zorvik");
    EXPECT_EQ(hints.value("category").toString(), "x-zorvik.permission");
    EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_FALSE(hints.contains("suppress-sound"));
    // -1 leaves it to the server how long the notification stays.
    EXPECT_EQ(a[7].toInt(), -1);
    // The server said it plays sounds, so playing one here too would be heard twice.
    EXPECT_TRUE(fallbackSounds.isEmpty());
    EXPECT_EQ(client->availability(), DesktopNotifications::Availability::available);
}

TEST_F(DesktopNotificationsTest, SoundGoesToTheServerOnlyWhenItPlaysSounds) {
    struct Case {
        bool serverSound;
        std::optional<QString> event;
        QString soundHint;     // empty: none
        bool suppressHint;
        QStringList fallback;
    };
    // A server with sound gets the event's name, or is told to stay silent when there is no event.
    // A server without it gets neither hint, and the event, if there is one, goes to the fallback
    // instead.
    const std::vector<Case> cases = {
        {true, QString("bell"), "bell", false, {}},
        {true, std::nullopt, "", true, {}},
        {false, QString("bell"), "", false, {"bell"}},
        {false, std::nullopt, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "server sound " << c.serverSound << ", event "
                                          << c.event.value_or("none").toStdString());
        // Both are made afresh for each case, so that no capabilities learnt from the previous
        // server carry over. The sounds are cleared because the fixture keeps them across clients.
        server.reset();
        client.reset();
        fallbackSounds.clear();
        startServer(c.serverSound ? QStringList{"body", "sound"} : QStringList{"body"});
        makeClient();
        DesktopNotification n = note("k");
        n.body = "a < b";
        n.soundEvent = c.event;
        client->show(n);
        ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 1; }));
        const QVariantList a = server->notifyCalls[0].arguments();
        const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
        // A missing hint reads as an empty string, and as false in the next check, which is how
        // the table writes "none".
        EXPECT_EQ(hints.value("sound-name").toString(), c.soundHint);
        EXPECT_EQ(hints.value("suppress-sound").toBool(), c.suppressHint);
        EXPECT_EQ(fallbackSounds, c.fallback);
        // No markup capability: the text goes as it is.
        EXPECT_EQ(a[4].toString(), "a < b");
    }
}

TEST_F(DesktopNotificationsTest, ASecondNotificationOfTheSameKeyReplacesTheFirst) {
    startServer({"actions", "body"});
    makeClient();
    const uint first = showAndWait(note("zorvik-a", "one"));
    showAndWait(note("zorvik-a", "two"));
    showAndWait(note("zorvik-b", "other"));
    ASSERT_EQ(server->notifyCalls.size(), 3u);
    // The key zorvik-a is already on screen, so its second call names the first id. The key
    // zorvik-b is new and sends 0.
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls[1]), first);
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls[2]), 0u);
    // Three calls leave two notifications open, because the second took the first one's place.
    EXPECT_EQ(server->open.size(), 2u);
}

TEST_F(DesktopNotificationsTest, ReplacementsMadeBeforeTheServerAnsweredStillReplace) {
    startServer({"actions", "body"});
    makeClient();
    // The server still records calls but withholds its answers, so the client cannot learn the id
    // of what it has shown.
    server->holdReplies = true;
    // Two before the capabilities are known: only the later is worth showing.
    client->show(note("zorvik-a", "one"));
    client->show(note("zorvik-a", "two"));
    // One call, not two: "one" was overtaken by "two" before anything could be sent.
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 1; }));
    // Two more while its Notify is unanswered: they wait for its id.
    client->show(note("zorvik-a", "three"));
    client->show(note("zorvik-a", "four"));
    settle(server->bus());
    // Settling first gives a wrongly sent call time to arrive; without it the count would prove
    // nothing.
    EXPECT_EQ(server->notifyCalls.size(), 1u);
    // Replies are switched back on before the held ones are released, so the follow-up call is
    // answered at once.
    server->holdReplies = false;
    server->releaseReplies();
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 2; }));
    settle(server->bus());
    ASSERT_EQ(server->notifyCalls.size(), 2u);
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[0]), "two");
    // "three" was overtaken in turn, so of four requests the server sees "two" and then "four".
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[1]), "four");
    // The last id is still the one "two" was given, as a replacement keeps the id it replaces.
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls[1]), server->lastId);
    // Zero would mean "replaces nothing" and would make the check above pass without a
    // replacement.
    EXPECT_NE(server->lastId, 0u);
    EXPECT_EQ(server->open.size(), 1u);
}

TEST_F(DesktopNotificationsTest, CloseTakesTheNotificationOff) {
    startServer({"actions", "body"});
    makeClient();
    const uint id = showAndWait(note("zorvik-a"));
    client->close("zorvik-a");
    ASSERT_TRUE(spinUntil([&] { return server->closeCalls.size() == 1; }));
    EXPECT_EQ(server->closeCalls[0], id);
    // A close made while Notify is in flight waits for the id.
    server->holdReplies = true;
    client->show(note("zorvik-b"));
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() == 2; }));
    // The client has no id to close yet. It must remember the request and send it when the reply
    // comes, or the notification would stay on screen.
    client->close("zorvik-b");
    server->holdReplies = false;
    server->releaseReplies();
    ASSERT_TRUE(spinUntil([&] { return server->closeCalls.size() == 2; }));
    // The id in the second close is the one handed out in the late reply.
    EXPECT_EQ(server->closeCalls[1], server->lastId);
    EXPECT_TRUE(server->open.empty());
    // Closing what is not shown sends nothing.
    client->close("zorvik-none");
    settle(server->bus());
    // Still the two closes from before: a key without a notification has no id to send.
    EXPECT_EQ(server->closeCalls.size(), 2u);
    // Our own close is not reported back as the server's.
    EXPECT_TRUE(closings.empty());
}

TEST_F(DesktopNotificationsTest, ActionsAndClosingReachTheClient) {
    startServer({"actions", "body"});
    makeClient();
    const uint a = showAndWait(note("zorvik-a"));
    const uint b = showAndWait(note("zorvik-b"));
    server->invokeAction(a, "APPROVE");
    // The token is what lets the application raise its window on Wayland, so it has to arrive
    // together with the action it belongs to. The action sent without one is reported with an
    // empty token.
    server->invokeAction(b, "default", "wayland-token-1");
    ASSERT_TRUE(spinUntil([&] { return actions.size() == 2; }));
    EXPECT_EQ(actions[0], (Action{"zorvik-a", "APPROVE", ""}));
    EXPECT_EQ(actions[1], (Action{"zorvik-b", "default", "wayland-token-1"}));

    // The number is the server's reason for closing, and it is handed on unchanged beside the key.
    server->closeByServer(a, 2);
    ASSERT_TRUE(spinUntil([&] { return closings.size() == 1; }));
    EXPECT_EQ(closings[0], std::make_pair(QString("zorvik-a"), 2u));
    // A closed notification cannot be answered any more, and the key's
    // next notification is a new one.
    server->invokeAction(a, "DENY");
    // Waits for the late answer to be delivered, so the unchanged count means it was ignored and
    // not merely slow.
    settle(server->bus());
    EXPECT_EQ(actions.size(), 2u);
    showAndWait(note("zorvik-a"));
    // Had the closed id been kept, this call would name it instead of 0.
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls.back()), 0u);
}

TEST_F(DesktopNotificationsTest, ForgedOrUnknownAnswersChangeNothing) {
    startServer({"actions", "body"});
    makeClient();
    const uint id = showAndWait(note("zorvik-a"));
    const uint other = showAndWait(note("zorvik-b"));

    // Another program on the bus claims the user approved, broadcast and
    // sent straight to the client.
    QDBusConnection forger = bus.connect();
    const QString clientName = [&] {
        // The client's unique name is the one its Notify calls came from.
        return server->notifyCalls.front().service();
    }();
    // Builds a signal with the server's own path, interface and member, so that the sending
    // connection is the one thing that tells it from a real one.
    auto forge = [&](const char* member, QVariantList args, bool targeted) {
        QDBusMessage s = targeted ? QDBusMessage::createTargetedSignal(clientName, FakeNotificationServer::path,
                                                                      FakeNotificationServer::iface, member)
                                  : QDBusMessage::createSignal(FakeNotificationServer::path,
                                                               FakeNotificationServer::iface, member);
        s.setArguments(args);
        forger.send(s);
    };
    // Both routes are tried because a signal addressed straight to the client reaches it without
    // any match rule, so a filter on subscriptions alone would let it in.
    for (bool targeted : {false, true}) {
        forge("ActionInvoked", {QVariant::fromValue(id), QString("APPROVE")}, targeted);
        forge("NotificationClosed", {QVariant::fromValue(id), QVariant::fromValue(2u)}, targeted);
    }
    // The bus keeps messages in order per sender, so it is the forger's connection that has to be
    // settled here, not the server's.
    settle(forger);
    // The real server names an id it never gave us.
    server->invokeAction(id + 100, "APPROVE");
    // Then a real answer, so we know every earlier signal was read.
    server->invokeAction(other, "DENY");
    ASSERT_TRUE(spinUntil([&] { return !actions.empty(); }));
    settle(server->bus());
    // Five signals came before the real answer, and just that answer was reported.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (Action{"zorvik-b", "DENY", ""}));
    EXPECT_TRUE(closings.empty());
    // The forged closing did not make the client forget the notification.
    showAndWait(note("zorvik-a"));
    // The replacement still names the original id, so the mapping from key to id survived the
    // forged closing.
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls.back()), id);
}

TEST_F(DesktopNotificationsTest, ANewServerDoesNotInheritTheOldOnesNotifications) {
    startServer({"actions", "body"});
    makeClient();
    const uint id = showAndWait(note("zorvik-a"));
    server.reset();
    // The loss has to be seen before the next server starts; otherwise the wait for "available"
    // could be met by the old state.
    ASSERT_TRUE(spinUntil([&] { return client->availability() != DesktopNotifications::Availability::available; }));
    startServer({"actions", "body"});
    ASSERT_TRUE(spinUntil([&] { return client->availability() == DesktopNotifications::Availability::available; }));
    // The new server happens to hand out the same ids; the old one's id
    // means nothing now.
    server->open.insert(id);
    server->invokeAction(id, "APPROVE");
    settle(server->bus());
    EXPECT_TRUE(actions.empty());
    server->open.clear();
    showAndWait(note("zorvik-a"));
    // The key was forgotten together with the old server, so its next notification starts from 0.
    EXPECT_EQ(FakeNotificationServer::replacesOf(server->notifyCalls.back()), 0u);
}

TEST_F(DesktopNotificationsTest, WithoutAServerNothingFailsAndNothingIsSaid) {
    // Static because a Qt message handler is a plain function pointer and its lambda can capture
    // nothing. Being static it outlives a run, hence the clear.
    static QStringList messages;
    messages.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    makeClient();
    client->show(note("zorvik-a"));
    client->close("zorvik-a");
    client->show(note("zorvik-b"));
    // An expectation rather than an assertion: the test must go on to the next line, or the
    // handler would stay installed for later tests.
    EXPECT_TRUE(spinUntil([&] { return client->availability() == DesktopNotifications::Availability::unavailable; }));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A server that starts later is picked up; what was asked for before it
    // came is not shown late.
    startServer({"actions", "body"});
    ASSERT_TRUE(spinUntil([&] { return client->availability() == DesktopNotifications::Availability::available; }));
    // Three requests were made while there was no server, and none of them is kept for it.
    EXPECT_TRUE(server->notifyCalls.empty());
    showAndWait(note("zorvik-c"));
    EXPECT_EQ(server->notifyCalls.size(), 1u);
}

// Desktops whose notification daemon the bus starts on the first call to
// it: the daemon takes its name (which the client hears of) before it
// answers the client's first question.
TEST(DesktopNotificationsStartedOnDemand, TheFirstNotificationReachesTheServerTheBusStarts) {
    // The bus is told that it can start this service, so a call to the name waits for an owner
    // instead of failing at once.
    test::PrivateSessionBus bus(QStringList{FakeNotificationServer::service});
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    DesktopNotifications client(bus.connect(), DesktopNotifications::Identity{"Zorvik Terminal", "zorvik", "zorvik"});
    DesktopNotification n;
    n.key = "zorvik-a";
    n.summary = "Title";
    n.body = "Needs permission";
    // Asked for before any server exists. The client must hold it through the server's arrival,
    // unlike in the test above, where no server could be started and the requests were dropped.
    client.show(n);
    // Stands in for the daemon that the bus would launch: it takes the name within the test's own
    // process.
    FakeNotificationServer server(bus.connect(), {"actions", "body"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(spinUntil([&] { return server.notifyCalls.size() == 1; }))
        << "the notification asked for while the server was starting was lost";
    EXPECT_EQ(FakeNotificationServer::summaryOf(server.notifyCalls[0]), "Title");
    EXPECT_EQ(client.availability(), DesktopNotifications::Availability::available);
}

} // namespace
