#include "UiTestSupport.h"
#include "ui/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// A status-notifier watcher on the test's private bus, with or without a
// host drawing its items.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    bool host = false;
    bool hostRegistered() const { return host; }
};

struct TrayTest : ::testing::Test, UiFixture {
    std::vector<std::string> activations;
    TrayIcon extra{store, parts.statusPolicy(), actions};

    TrayTest() {
        actions.activate = [this] { activations.push_back("activate"); };
    }

    std::vector<std::string> titles() {
        QMenu menu;
        extra.fillMenu(&menu);
        std::vector<std::string> out;
        for (QAction* a : menu.actions())
            out.push_back(a->isSeparator() ? (a->text().isEmpty() ? "-" : "# " + a->text().toStdString())
                                           : a->text().toStdString());
        return out;
    }
    // Whether "Next Session Needing You" can be chosen.
    bool nextOffered() {
        QMenu menu;
        extra.fillMenu(&menu);
        for (QAction* a : menu.actions())
            if (a->text() == "Next Session Needing You")
                return a->isEnabled();
        ADD_FAILURE() << "no Next Session Needing You";
        return false;
    }
};

// The icon is the coloured application icon, so it shows on a light and on
// a dark panel alike; a count sits on a red badge. The panel strips are
// saved for a look.
TEST(TrayIcon, ColouredIconWithTheCountShowsOnLightAndDarkPanels) {
    const int side = 22;
    const QColor panels[] = {QColor("#f2f2f2"), QColor("#2b2b2b")};
    QImage strip(side * 4 + 10 * 5, (side + 10) * 2, QImage::Format_RGB32);
    for (int row = 0; row < 2; ++row) {
        QPainter p(&strip);
        p.fillRect(QRect(0, row * (side + 10), strip.width(), side + 10), panels[row]);
        int x = 10;
        for (int count : {0, 1, 7, 120}) {
            const QImage icon = TrayIcon::iconImage(count, side);
            p.drawImage(QPoint(x, row * (side + 10) + 5), icon);
            x += side + 10;
        }
    }
    EXPECT_TRUE(strip.save(QString(ZORVIK_BINARY_DIR) + "/tray-icon-panels.png"));

    // On either panel a good part of the icon (its frame and its prompt on
    // a dark panel, the whole tile on a light one) stands out, in colour.
    for (const QColor& panel : panels) {
        QImage onPanel(side, side, QImage::Format_RGB32);
        onPanel.fill(panel);
        QPainter(&onPanel).drawImage(0, 0, TrayIcon::iconImage(0, side));
        int differing = 0, coloured = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor c = onPanel.pixelColor(x, y);
                if (std::abs(c.lightness() - panel.lightness()) > 40)
                    ++differing;
                if (c.saturation() > 80)
                    ++coloured;
            }
        EXPECT_GT(differing, side * side / 16) << panel.name().toStdString();
        EXPECT_GT(coloured, 0) << panel.name().toStdString();
    }
    // The count badge is red in the top right corner; none without a count.
    auto reddish = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height() / 2; ++y)
            for (int x = img.width() / 2; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    ++n;
            }
        return n;
    };
    EXPECT_EQ(reddish(TrayIcon::iconImage(0, 64)), 0);
    EXPECT_GT(reddish(TrayIcon::iconImage(3, 64)), 100);
}

TEST_F(TrayTest, NobodyWaitingHeadsTheMenuWithTheQuietLine) {
    add("a");
    EXPECT_EQ(TrayIcon::badgeCount(store, parts.statusPolicy()), 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"No sessions need you", "-", "Next Session Needing You",
                                                  "Open Zorvik Terminal", "-", "Quit Zorvik Terminal"}));
    // Nobody to go to: the item is there but cannot be chosen.
    EXPECT_FALSE(nextOffered());
    get("a").agent().setStuck(true); // stalled is not waiting for you
    EXPECT_FALSE(nextOffered());
}

TEST_F(TrayTest, WaitingSessionsAreListedTheFocusedOneIsNotCounted) {
    add("a").agent().setStatus(waiting(SessionState::perm, 100));
    add("b").agent().setStatus(waiting(SessionState::wait, 50));
    get("a").setCustomName("alpha");
    get("b").setCustomName("beta");
    store.setFocusedSessionID("a");
    EXPECT_EQ(TrayIcon::badgeCount(store, parts.statusPolicy()), 1);
    EXPECT_TRUE(nextOffered());
    const auto t = titles();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "# Needs you");
    // Prompts outrank other waits.
    EXPECT_EQ(t[1].rfind("alpha — " + get("a").agent().status().statusTitle(), 0), 0u) << t[1];
    EXPECT_EQ(t[2].rfind("beta — ", 0), 0u) << t[2];
    EXPECT_EQ(TrayIcon::waitingTitle(get("b")).find(" · "),
              get("b").agent().statusDetail() ? TrayIcon::waitingTitle(get("b")).find(" · ") : std::string::npos);
}

TEST_F(TrayTest, StalledSessionsCountAndReadNoOutput) {
    add("a").setCustomName("alpha");
    get("a").agent().setStuck(true);
    store.setFocusedSessionID("a");
    EXPECT_EQ(TrayIcon::badgeCount(store, parts.statusPolicy()), 1); // the focused one counts when stalled
    const auto t = titles();
    EXPECT_EQ(t[0], "# Stalled");
    EXPECT_EQ(t[1], "alpha — no output");
}

TEST_F(TrayTest, ChoosingASessionBringsTheWindowAndFocusesIt) {
    add("a");
    add("b").agent().setStatus(waiting(SessionState::ask, 10));
    store.setFocusedSessionID("a");
    QMenu menu;
    extra.fillMenu(&menu);
    menu.actions()[1]->trigger();
    EXPECT_EQ(activations.size(), 1u);
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("b"));
}

// Closing the window to the tray needs someone drawing the icon: a watcher
// that collects items with no host to show them is no tray.
TEST(TrayIcon, WatcherTellsWhetherAHostDrawsItsItems) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus";
    EXPECT_EQ(TrayIcon::watcherHasHost(bus), std::nullopt);
    FakeWatcher watcher;
    ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));
    EXPECT_EQ(TrayIcon::watcherHasHost(bus), std::optional<bool>(false));
    watcher.host = true;
    EXPECT_EQ(TrayIcon::watcherHasHost(bus), std::optional<bool>(true));
    bus.unregisterService("org.kde.StatusNotifierWatcher");
    bus.unregisterObject("/StatusNotifierWatcher");
    EXPECT_EQ(TrayIcon::watcherHasHost(bus), std::nullopt);
}

} // namespace
} // namespace zorvik::test

#include "TrayIconTest.moc"
