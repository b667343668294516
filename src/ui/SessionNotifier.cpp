#include "ui/SessionNotifier.h"
#include "platform/QtText.h"

#include "models/NotificationResponse.h"
#include "platform/EventSoundPlayer.h"
#include "platform/MainQueue.h"
#include "catalog/NotificationSoundEvent.h"

namespace zorvik {

DesktopNotification desktopNotification(const SessionNotification& n) {
    DesktopNotification d;
    d.key = qs(n.identifier);
    d.summary = qs(n.title);
    // The desktop has no subtitle: it leads the body.
    d.body = n.subtitle ? qs(*n.subtitle) + QLatin1Char('\n') + qs(n.body) : qs(n.body);
    d.actions.append({qs(defaultNotificationAction), QStringLiteral("Open")});
    if (n.category == NotificationIDs::permissionCategory) {
        d.actions.append({qs(NotificationIDs::approveAction), qs(NotificationIDs::approveTitle)});
        d.actions.append({qs(NotificationIDs::denyAction), qs(NotificationIDs::denyTitle)});
        d.category = QString::fromLatin1(SessionNotifier::permissionCategoryHint);
    }
    if (n.sound)
        if (auto event = soundThemeEvent(*n.sound))
            d.soundEvent = qs(*event);
    return d;
}

SessionNotifier::SessionNotifier(QDBusConnection bus, NotificationTarget& target, EventSoundPlayer& sounds,
                                 QObject* parent)
    : QObject(parent),
      desktop_(std::move(bus), {QStringLiteral("Zorvik Terminal"), QStringLiteral("zorvik"), QStringLiteral("zorvik")}),
      target_(target) {
    desktop_.setSoundFallback([&sounds](const QString& event) { sounds.play(event.toStdString()); });
    connect(&desktop_, &DesktopNotifications::actionInvoked, this, &SessionNotifier::onAction);
    connect(&desktop_, &DesktopNotifications::closed, this,
            [this](const QString& key, uint) { sessionOfKey_.erase(key); });
    connect(&desktop_, &DesktopNotifications::availabilityChanged, this,
            [this] { emit permissionChanged(permission()); });
}

void SessionNotifier::refreshPermission() { desktop_.probe(); }

NotificationPermission SessionNotifier::permission() const {
    switch (desktop_.availability()) {
    case DesktopNotifications::Availability::available: return NotificationPermission::allowed;
    case DesktopNotifications::Availability::unavailable: return NotificationPermission::unavailable;
    case DesktopNotifications::Availability::unknown: break;
    }
    return NotificationPermission::unknown;
}

void SessionNotifier::post(const SessionNotification& notification) {
    DesktopNotification d = desktopNotification(notification);
    sessionOfKey_[d.key] = notification.sessionID;
    desktop_.show(std::move(d));
}

void SessionNotifier::withdraw(const std::string& identifier) {
    const QString key = qs(identifier);
    sessionOfKey_.erase(key);
    desktop_.close(key);
}

void SessionNotifier::onAction(const QString& key, const QString& action, const QString& token) {
    auto it = sessionOfKey_.find(key);
    if (it == sessionOfKey_.end() || !attached_)
        return;
    const std::string sessionID = it->second;
    MainQueue::post(this, [this, sessionID, action = action.toStdString(), token = token.toStdString()] {
        if (attached_)
            respondToNotification(target_, sessionID, action, token);
    });
}

} // namespace zorvik
