#include "models/SessionStore.h"
#include "models/Profiles.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <algorithm>

namespace zorvik {

// ---- profiles ----

Uuid SessionStore::newProfile() {
    std::string folder = config_.defaultDirectory();
    if (focusedSessionID_)
        if (Session* s = session(*focusedSessionID_))
            folder = s->cwd();
    const Uuid id = Profiles(config_).create(std::nullopt, folder, std::nullopt);
    recordFeature(Feature::profileCreated);
    return id;
}

void SessionStore::deleteProfile(const Uuid& id) {
    const Profiles::Removal removal = Profiles(config_).remove(id);
    if (removal.removed && window_.profilesSelection() == id)
        window_.setProfilesSelection(removal.inItsPlace);
}

void SessionStore::openProfiles(bool creating) {
    const bool visible = primaryWindowVisible();
    if (!visible && reopenWindow)
        reopenWindow();
    if (services_.activateApplication)
        services_.activateApplication({});
    if (creating) {
        window_.setProfilesSelection(newProfile());
    } else {
        const auto& all = config_.profiles();
        const bool exists = window_.profilesSelection() && std::any_of(all.begin(), all.end(), [&](const Profile& p) {
                                return p.id == *window_.profilesSelection();
                            });
        if (!exists)
            window_.setProfilesSelection(all.empty() ? std::nullopt : std::optional<Uuid>(all.front().id));
    }
    MainQueue::post(this, [this] { window_.setOpen(Overlay::profiles, true); });
}

} // namespace zorvik
