#pragma once

#include "models/NotificationPermission.h"
#include "models/SessionNotification.h"
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QObject>

#include <map>
#include <string>

namespace zorvik {

class EventSoundPlayer;
class NotificationTarget;

// Posts the sessions' notifications to the desktop and carries the user's
// answers back to the store through `NotificationTarget`, each on a later
// main-queue turn. Answers are taken only from the desktop's notification
// service and only for notifications posted here. Main thread only.
class SessionNotifier : public QObject {
    Q_OBJECT
public:
    // The freedesktop category hint of notifications that offer Approve and
    // Deny.
    static constexpr const char* permissionCategoryHint = "x-zorvik.permission";

    // Sounds the notification service cannot play go to `sounds`, which
    // outlives the notifier.
    SessionNotifier(QDBusConnection bus, NotificationTarget& target, EventSoundPlayer& sounds,
                    QObject* parent = nullptr);

    // Asks the desktop whether a notification service is there; the answer
    // arrives as permissionChanged.
    void refreshPermission();
    NotificationPermission permission() const;

    // Shows the notification, replacing the session's earlier one.
    void post(const SessionNotification& notification);
    // Takes the notification with this identifier off the screen (the
    // session's own is "zorvik-" and its id).
    void withdraw(const std::string& identifier);

    // While detached (another process is taking the sessions over) answers
    // are ignored; attaching again takes them as before.
    void setAttached(bool attached) { attached_ = attached; }
    bool isAttached() const { return attached_; }

    DesktopNotifications& desktop() { return desktop_; }

signals:
    void permissionChanged(NotificationPermission permission);

private:
    void onAction(const QString& key, const QString& action, const QString& token);

    DesktopNotifications desktop_;
    NotificationTarget& target_;
    bool attached_ = true;
    std::map<QString, std::string> sessionOfKey_; // posted and not yet closed
};

// How a session notification looks on this desktop.
DesktopNotification desktopNotification(const SessionNotification& notification);

} // namespace zorvik
