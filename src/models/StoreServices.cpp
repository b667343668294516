#include "models/StoreServices.h"

#include "models/ForegroundCommand.h"

namespace zorvik {

int StoreServices::askUser(const StoreAlert& alert) const { return ask ? ask(alert) : -1; }

bool StoreServices::isApplicationActive() const { return applicationActive ? applicationActive() : true; }

bool StoreServices::isPrimaryWindowVisible() const { return primaryWindowVisible ? primaryWindowVisible() : true; }

std::optional<std::string> StoreServices::foregroundOf(pid_t shellPid) const {
    return foregroundCommand ? foregroundCommand(shellPid) : ForegroundCommand::of(shellPid);
}

StoreServices::Clock::time_point StoreServices::currentTime() const { return now ? now() : Clock::now(); }

HandoffRole StoreServices::role() const { return handoffRole ? handoffRole() : HandoffRole::none; }

} // namespace zorvik
