#pragma once

#include "models/StorePorts.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zorvik {

class EventSoundPlayer;
class LauncherBadge;
class SessionNotifier;
class SessionStore;
class StoreNotificationTarget;

// The store's notification port over the desktop: notifications through
// the session's notifier, the count on the launcher's badge, and the
// window's request for attention.
//
// The notifier answers through the store (it is their target), so it is
// made on first use once the store is attached; until then nothing is
// posted. Made before the store, which is made with it; `release` drops the
// notifier and its target, which must happen before the store goes. Main
// thread only. `sounds` outlives the port.
class DesktopNotificationPort final : public StoreNotificationPort {
public:
    DesktopNotificationPort(QDBusConnection bus, EventSoundPlayer& sounds);
    ~DesktopNotificationPort() override;

    // The store the notifier answers through, and the window port its
    // answers bring forward.
    void attach(SessionStore* store, std::shared_ptr<const StoreWindowPort> window) {
        store_ = store;
        windowPort_ = std::move(window);
    }
    void setWindow(QWidget* window) { window_ = window; }
    void release();

    // The notifier, made now if need be; none before the store is attached.
    SessionNotifier* notifier() const;

    void post(const SessionNotification& notification) const override;
    void withdraw(const std::string& identifier) const override;
    void badge(int count) const override;
    void attachResponses(bool attached) const override;
    void askForAttention() const override;

private:
    QDBusConnection bus_;
    EventSoundPlayer& sounds_;
    SessionStore* store_ = nullptr;
    std::shared_ptr<const StoreWindowPort> windowPort_;
    QPointer<QWidget> window_;
    // Made on first use: the port's questions are const to the store.
    mutable std::unique_ptr<StoreNotificationTarget> target_;
    mutable std::unique_ptr<SessionNotifier> notifier_; // after its target: gone before it
    mutable std::unique_ptr<LauncherBadge> badge_;
};

} // namespace zorvik
