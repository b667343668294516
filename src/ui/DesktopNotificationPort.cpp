#include "ui/DesktopNotificationPort.h"

#include "models/SessionStore.h"
#include "models/StoreNotificationTarget.h"
#include "platform/LauncherBadge.h"
#include "platform/WindowAttention.h"
#include "ui/SessionNotifier.h"

#include <QWindow>

namespace zorvik {

DesktopNotificationPort::DesktopNotificationPort(QDBusConnection bus, EventSoundPlayer& sounds)
    : bus_(std::move(bus)), sounds_(sounds) {}

DesktopNotificationPort::~DesktopNotificationPort() { release(); }

void DesktopNotificationPort::release() {
    notifier_.reset();
    target_.reset();
    store_ = nullptr;
    windowPort_.reset();
}

SessionNotifier* DesktopNotificationPort::notifier() const {
    if (!notifier_ && store_) {
        target_ = std::make_unique<StoreNotificationTarget>(store_->list(), *windowPort_);
        notifier_ = std::make_unique<SessionNotifier>(bus_, *target_, sounds_);
        SessionStore* store = store_;
        QObject::connect(notifier_.get(), &SessionNotifier::permissionChanged, store,
                         [store](NotificationPermission p) { store->setNotificationPermission(p); });
    }
    return notifier_.get();
}

void DesktopNotificationPort::post(const SessionNotification& notification) const {
    if (SessionNotifier* n = notifier())
        n->post(notification);
}

void DesktopNotificationPort::withdraw(const std::string& identifier) const {
    if (SessionNotifier* n = notifier())
        n->withdraw(identifier);
}

void DesktopNotificationPort::badge(int count) const {
    if (!badge_)
        badge_ = std::make_unique<LauncherBadge>(bus_, "zorvik.desktop");
    badge_->setCount(count);
}

void DesktopNotificationPort::attachResponses(bool attached) const {
    if (SessionNotifier* n = notifier())
        n->setAttached(attached);
}

void DesktopNotificationPort::askForAttention() const {
    if (window_ && window_->windowHandle())
        WindowAttention::request(window_->windowHandle());
}

} // namespace zorvik
