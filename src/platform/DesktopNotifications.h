#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace zorvik {

// One notification as the desktop's notification server shows it.
struct DesktopNotification {
    enum class Urgency : uchar { low = 0, normal = 1, critical = 2 };

    // Our own name for it: showing another one with the same key replaces
    // the one still on screen instead of adding a second.
    QString key;
    QString summary;
    // Plain text; escaped when the server reads markup.
    QString body;
    // (identifier, label) pairs; "default" is a click on the notification.
    QList<QPair<QString, QString>> actions;
    // The freedesktop category hint; empty for none.
    QString category;
    // A sound-theme event name ("bell", "message-new-instant"); none is silent.
    std::optional<QString> soundEvent;
    Urgency urgency = Urgency::normal;
};

// A client of the freedesktop notification server
// (org.freedesktop.Notifications on the session bus). Every call is
// asynchronous, so a slow or hung server never stalls the main thread.
// Without a server nothing is shown and nothing is reported: the desktop
// simply has no notifications. Main thread only.
//
// Answers are trusted only from the connection that owns the server name
// and only for notifications this client issued and has not seen closed:
// notification signals are broadcast, and any program on the bus could
// otherwise claim the user clicked one of ours.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";
    static constexpr const char* interfaceName = "org.freedesktop.Notifications";

    // How the application names itself to the server.
    struct Identity {
        QString appName;
        QString appIcon;      // icon name in the icon theme
        QString desktopEntry; // the desktop file's name without ".desktop"
    };

    enum class Availability { unknown, available, unavailable };

    DesktopNotifications(QDBusConnection bus, Identity identity, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Plays a sound-theme event the server cannot play itself; without one
    // such notifications are silent.
    void setSoundFallback(std::function<void(const QString& event)> play);

    // Whether a server answered; `unknown` until the first probe ends.
    Availability availability() const { return availability_; }
    // The server's capabilities ("actions", "body-markup", "sound", …).
    const QStringList& capabilities() const { return capabilities_; }

    // Asks the server for its capabilities (starting it when the bus can
    // activate it). Showing a notification probes by itself when needed.
    void probe();

    // Shows the notification, replacing this key's earlier one.
    void show(DesktopNotification notification);
    // Takes this key's notification off the screen, if it is still there.
    void close(const QString& key);

signals:
    void availabilityChanged(Availability availability);
    // The user chose `action` on this key's notification. The token, when
    // the server sent one, lets the window come to the front on Wayland.
    void actionInvoked(const QString& key, const QString& action, const QString& activationToken);
    // The server closed this key's notification (1 expired, 2 dismissed,
    // 3 closed on request, 4 other).
    void closed(const QString& key, uint reason);

private slots:
    void onActionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void onActivationToken(uint id, const QString& token, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    // One key's notification: the server's id once known, and what waits
    // for the reply of a Notify still in flight.
    struct Entry {
        uint id = 0;
        bool inFlight = false;
        std::optional<DesktopNotification> queued;
        quint64 queuedOrder = 0; // queued ones go out in the order they were shown
        bool closeWhenIssued = false;
    };

    // The key of notification `id`, when `message` came from the server
    // and that server issued it.
    std::optional<QString> issuedKey(uint id, const QDBusMessage& message) const;
    void setAvailability(Availability a);
    void sendQueued();
    void send(const QString& key, DesktopNotification notification);
    void onNotifyReply(QDBusPendingCallWatcher* call, const QString& key, quint64 generation);
    void sendClose(uint id);
    void forgetServer();

    QDBusConnection bus_;
    Identity identity_;
    std::function<void(const QString&)> playSound_;
    QDBusServiceWatcher* watcher_ = nullptr;
    Availability availability_ = Availability::unknown;
    bool probing_ = false;
    QString owner_; // unique bus name of the server that answered
    quint64 generation_ = 0;
    quint64 nextQueuedOrder_ = 0; // bumped when the server goes, so its late replies are dropped
    QStringList capabilities_;
    std::map<QString, Entry> entries_;
    QHash<uint, QString> issued_;            // server id → key, until closed
    QHash<uint, QString> activationTokens_;  // server id → token, until its action
};

} // namespace zorvik
