/*
 * Builds Session objects in two ways: new ones stamped with the clock's present time, and ones
 * rebuilt from a handoff record that keep the record's id, number and creation time. Both get the
 * same settings, terminal factory and host.
 */
#include "models/SessionMaker.h"

#include "models/DetachedTerminal.h"
#include "models/Session.h"

namespace zorvik {

SessionMaker::SessionMaker(const AppConfig& config, SessionTerminalFactory terminals, const Scheduler& clock,
                           HostIdentity host)
    : config_(config), terminals_(std::move(terminals)), clock_(clock), host_(std::move(host)) {
    // Tests the member, since the parameter has been moved from by now. From here on the factory
    // is never empty.
    if (!terminals_)
        terminals_ = [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); };
}

std::unique_ptr<Session> SessionMaker::fresh(std::string id, std::int64_t number,
                                             const std::optional<Profile>& profile, bool isScratch) const {
    return std::make_unique<Session>(std::move(id), number, profile, config_, isScratch, clock_.now(), false,
                                     terminals_, host_);
}

std::shared_ptr<Session> SessionMaker::rebuilt(const HandoffSessionRecord& record, bool isScratch) const {
    std::optional<Profile> profile;
    // A command alone is enough: with no profile name, the profile is made with an empty one.
    if (record.profileName || record.command) {
        profile.emplace();
        profile->id = Uuid::random();
        profile->name = record.profileName.value_or("");
        profile->cwd = record.cwd;
        profile->command = record.command;
    }
    auto session = std::make_shared<Session>(record.id, record.number, profile, config_, isScratch, record.createdAt,
                                             true, terminals_, host_);
    session->applyHandoff(record);
    return session;
}

} // namespace zorvik
