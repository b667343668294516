// The Wayland hot key against a stand-in of the desktop's global-shortcuts
// portal on a private session bus: the session and the binding it asks
// for, presses of its own shortcut only, a refused binding, and the
// session closed when the key is dropped.
#include "platform/PortalHotKey.h"

#include "EventLoop.h"
#include "PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <vector>

using namespace zorvik;
using zorvik::test::spinUntil;

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers CreateSession and BindShortcuts as the portal does: the call
// returns the request's path, the result comes as that request's Response.
class FakePortal final : public QDBusVirtualObject {
public:
    QDBusConnection bus;
    uint bindAnswer = 0; // 0 granted, 1 cancelled, 2 refused
    QString session;
    std::vector<std::pair<QString, QVariantMap>> bound;
    std::vector<QString> closed;

    explicit FakePortal(QDBusConnection c) : bus(std::move(c)) {
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.registerVirtualObject(desktopPath, this, QDBusConnection::SubPath);
    }
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        QString sender = m.service().mid(1);
        sender.replace('.', '_');
        if (m.member() == "CreateSession") {
            const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().at(0));
            session = desktopPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
            answer(m, sender, options.value("handle_token").toString(), 0, {{"session_handle", session}});
            return true;
        }
        if (m.member() == "BindShortcuts") {
            const QDBusArgument list = m.arguments().at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap props;
                list.beginStructure();
                list >> id >> props;
                list.endStructure();
                bound.emplace_back(id, props);
            }
            list.endArray();
            const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().at(3));
            answer(m, sender, options.value("handle_token").toString(), bindAnswer, {});
            return true;
        }
        if (m.member() == "Close") {
            closed.push_back(m.path());
            bus.send(m.createReply());
            return true;
        }
        return false;
    }

    void press(const QString& sessionPath, const QString& shortcut, const QString& token) {
        QDBusMessage s = QDBusMessage::createSignal(desktopPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        s << QVariant::fromValue(QDBusObjectPath(sessionPath)) << shortcut << qulonglong(1234)
          << QVariantMap{{"activation_token", token}};
        bus.send(s);
    }

private:
    void answer(const QDBusMessage& call, const QString& sender, const QString& token, uint response,
                const QVariantMap& results) {
        const QString request = desktopPath + "/request/" + sender + "/" + token;
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage r = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        r << response << results;
        bus.send(r);
    }
};

TEST(PortalHotKey, BindsTheSummonShortcutAndFiresOnlyForItsOwnPresses) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakePortal portal(bus.connect());
    std::vector<QString> tokens;
    auto key = std::make_unique<PortalHotKey>(bus.connect(),
                                              [&](const HotKeyPress& p) { tokens.push_back(p.activationToken); });
    ASSERT_TRUE(spinUntil([&] { return key->active(); }));
    EXPECT_EQ(key->sessionHandle(), portal.session);
    ASSERT_EQ(portal.bound.size(), 1u);
    EXPECT_EQ(portal.bound[0].first, "summon");
    EXPECT_EQ(portal.bound[0].second.value("preferred_trigger").toString(), "CTRL+ALT+LOGO+Return");

    portal.press(portal.session, "something-else", "a");
    portal.press(desktopPath + "/session/other/x", "summon", "b");
    portal.press(portal.session, "summon", "c");
    // The presses arrive in the order sent: any the key wrongly took
    // would stand before the last.
    ASSERT_TRUE(spinUntil([&] { return !tokens.empty() && tokens.back() == "c"; }));
    EXPECT_EQ(tokens, std::vector<QString>{"c"});

    const QString session = portal.session;
    key.reset();
    ASSERT_TRUE(spinUntil([&] { return !portal.closed.empty(); }));
    EXPECT_EQ(portal.closed, std::vector<QString>{session});
}

TEST(PortalHotKey, ARefusedBindingLeavesItQuietlyInactive) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakePortal portal(bus.connect());
    portal.bindAnswer = 2;
    int fired = 0;
    QDBusConnection keyBus = bus.connect();
    PortalHotKey key(keyBus, [&](const HotKeyPress&) { ++fired; });
    ASSERT_TRUE(spinUntil([&] { return !portal.bound.empty(); }));
    ASSERT_TRUE(test::PrivateSessionBus::settle(portal.bus, keyBus)); // the refusal is in
    EXPECT_FALSE(key.active());
    portal.press(portal.session, "summon", "t");
    ASSERT_TRUE(test::PrivateSessionBus::settle(portal.bus, keyBus));
    EXPECT_EQ(fired, 0);
}

TEST(PortalHotKey, WithoutAPortalItStaysQuietlyInactive) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    int fired = 0;
    {
        // The call to a name nobody owns comes back as an error, quietly.
        QDBusConnection keyBus = bus.connect();
        PortalHotKey key(keyBus, [&](const HotKeyPress&) { ++fired; });
        // The bus answers its calls before it routes a ping it sends after
        // them, and the ping's answer is read after theirs.
        ASSERT_TRUE(test::PrivateSessionBus::settle(keyBus, bus.connect()));
        EXPECT_FALSE(key.active());
        EXPECT_TRUE(key.sessionHandle().isEmpty());
    }
    EXPECT_EQ(fired, 0);
}

} // namespace
