#include "models/StoreServices.h"

#include "status/ForegroundCommand.h"

namespace zorvik {

std::optional<std::string> StoreServices::foregroundOf(pid_t shellPid) const {
    return foregroundCommand ? foregroundCommand(shellPid) : ForegroundCommand::of(shellPid);
}

HandoffRole StoreServices::role() const { return handoffRole ? handoffRole() : HandoffRole::none; }

} // namespace zorvik
