/*
 * Sets counts on a launcher badge over a private session bus and checks what a listener standing
 * in for a dock receives. The badge sends an update when its count changes, and the listener keeps
 * the updates in order of arrival, so the tests compare them by position. The updates arrive
 * through the event loop, so each test spins until the ones it needs are in before it reads the
 * list.
 */
#include "platform/LauncherBadge.h"

#include "EventLoop.h"
#include "PrivateSessionBus.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::spinUntil;

namespace {

// What a dock hears: every launcher-entry update on the bus.
class DockListener : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString sender, uri;
        QVariantMap properties;
    };
    std::vector<Update> updates;

    explicit DockListener(QDBusConnection bus) {
        // The empty service and path match any sender and any object. The slot is found by its
        // text signature, so that text must change together with the parameters of onUpdate.
        bus.connect(QString(), QString(), LauncherBadge::interfaceName, QStringLiteral("Update"), this,
                    SLOT(onUpdate(QString, QVariantMap, QDBusMessage)));
    }

public slots:
    void onUpdate(const QString& uri, const QVariantMap& properties, const QDBusMessage& message) {
        // The trailing message parameter is filled in by Qt and is what gives the sender's bus
        // name.
        updates.push_back({message.service(), uri, properties});
    }
};

TEST(LauncherBadge, PublishesEachChangeAndClearsAtZero) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    DockListener dock(bus.connect());
    QDBusConnection appBus = bus.connect();
    LauncherBadge badge(appBus, "zorvik.desktop");
    std::vector<int> shown;
    QObject::connect(&badge, &LauncherBadge::countChanged, [&](int n) { shown.push_back(n); });

    badge.setCount(2);
    badge.setCount(2); // unchanged: nothing sent
    badge.setCount(1);
    badge.setCount(0);
    // One connection's signals arrive in the order sent: once the last
    // (the count of 0) is in, anything the unchanged count sent would be too.
    ASSERT_TRUE(spinUntil([&] {
        // Only the update for 0 can end the wait, since those for 2 and 1 are visible.
        return !dock.updates.empty() && !dock.updates.back().properties.value("count-visible").toBool();
    }));
    ASSERT_EQ(dock.updates.size(), 3u);
    const std::vector<std::pair<qint64, bool>> expected = {{2, true}, {1, true}, {0, false}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& u = dock.updates[i];
        EXPECT_EQ(u.sender, appBus.baseService());
        EXPECT_EQ(u.uri, "application://zorvik.desktop");
        // The type is checked apart from the value because toLongLong would also convert a 32-bit
        // int and hide the difference.
        EXPECT_EQ(u.properties.value("count").typeId(), QMetaType::LongLong);
        EXPECT_EQ(u.properties.value("count").toLongLong(), expected[i].first);
        EXPECT_EQ(u.properties.value("count-visible").toBool(), expected[i].second);
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 1, 0}));
}

TEST(LauncherBadge, ClearingHandsTheIconBackAndTheNextCountRestoresIt) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    DockListener dock(bus.connect());
    LauncherBadge badge(bus.connect(), "zorvik.desktop");
    badge.setCount(3);
    badge.clear();
    // The same count as before clear must be sent again: were it still taken as unchanged, the
    // third update would never come and the wait below would fail.
    badge.setCount(3);
    ASSERT_TRUE(spinUntil([&] { return dock.updates.size() >= 3; }));
    EXPECT_EQ(dock.updates[1].properties.value("count-visible").toBool(), false);
    EXPECT_EQ(dock.updates[2].properties.value("count").toLongLong(), 3);
    EXPECT_EQ(badge.count(), 3);
}

} // namespace

#include "LauncherBadgeTest.moc"
