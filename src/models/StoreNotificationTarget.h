#pragma once

#include "models/NotificationTarget.h"

#include <string>
#include <string_view>

namespace zorvik {

class SessionStore;

// Answers to notifications acted on in the store: the notifier's target
// over the store's sessions and the application's activation. Holds the
// store, which must outlive it. Main thread only.
class StoreNotificationTarget final : public NotificationTarget {
public:
    explicit StoreNotificationTarget(SessionStore& store) : store_(store) {}

    void activateApplication(const std::string& activationToken) override;
    bool hasSession(const std::string& id) const override;
    void focus(const std::string& id) override;
    bool awaitsPermissionAnswer(const std::string& id) const override;
    void typeIntoSession(const std::string& id, std::string_view bytes) override;

private:
    SessionStore& store_;
};

} // namespace zorvik
