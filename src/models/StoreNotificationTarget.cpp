/*
 * Carries out a notification's answer on the store: the window port raises the application, and
 * ids are looked up afresh in the session list.
 */
#include "models/StoreNotificationTarget.h"

#include "models/Session.h"
#include "models/SessionList.h"

namespace zorvik {

void StoreNotificationTarget::activateApplication(const std::string& activationToken) {
    window_.activate(activationToken);
}

bool StoreNotificationTarget::hasSession(const std::string& id) const { return sessions_.session(id) != nullptr; }

void StoreNotificationTarget::focus(const std::string& id) { sessions_.focus(id); }

// False for an unknown id, a session that isn't running or any state but `perm`, so an outdated
// question doesn't count as open.
bool StoreNotificationTarget::awaitsPermissionAnswer(const std::string& id) const {
    const Session* s = sessions_.session(id);
    return s && s->isRunning() && s->agent().status().state == SessionState::perm;
}

void StoreNotificationTarget::typeIntoSession(const std::string& id, std::string_view bytes) {
    if (Session* s = sessions_.session(id))
        s->terminal().sendAsTyped(bytes);
}

} // namespace zorvik
