#include "models/StoreNotificationTarget.h"

#include "models/SessionStore.h"

namespace zorvik {

void StoreNotificationTarget::activateApplication(const std::string& activationToken) {
    store_.services().window.activate(activationToken);
}

bool StoreNotificationTarget::hasSession(const std::string& id) const { return store_.session(id) != nullptr; }

void StoreNotificationTarget::focus(const std::string& id) { store_.focus(id); }

bool StoreNotificationTarget::awaitsPermissionAnswer(const std::string& id) const {
    const Session* s = store_.session(id);
    return s && s->isRunning() && s->agent().status().state == SessionState::perm;
}

void StoreNotificationTarget::typeIntoSession(const std::string& id, std::string_view bytes) {
    if (Session* s = store_.session(id))
        s->terminal().sendAsTyped(bytes);
}

} // namespace zorvik
