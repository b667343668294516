#pragma once

#include "models/NotificationTarget.h"
#include "models/StorePorts.h"

#include <string>
#include <string_view>

namespace zorvik {

class SessionList;

// Answers to notifications acted on in the store: the notifier's target
// over the store's sessions and the window port's activation. Both must
// outlive it. Main thread only.
class StoreNotificationTarget final : public NotificationTarget {
public:
    StoreNotificationTarget(SessionList& sessions, const StoreWindowPort& window)
        : sessions_(sessions), window_(window) {}

    void activateApplication(const std::string& activationToken) override;
    bool hasSession(const std::string& id) const override;
    void focus(const std::string& id) override;
    bool awaitsPermissionAnswer(const std::string& id) const override;
    void typeIntoSession(const std::string& id, std::string_view bytes) override;

private:
    SessionList& sessions_;
    const StoreWindowPort& window_;
};

} // namespace zorvik
