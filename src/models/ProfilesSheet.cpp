/*
 * Joins the sheet's actions to the settings and the window's selection. Each add or delete goes
 * through a short-lived Profiles over the settings, and the selection is settled from its result.
 * Opening brings the window up first, then picks the selection, and shows the overlay last through
 * the main queue.
 */
#include "models/ProfilesSheet.h"

#include "models/Profiles.h"
#include "models/Session.h"
#include "models/SessionList.h"
#include "models/WindowState.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/TelemetryEvent.h"

#include <algorithm>

namespace zorvik {

std::optional<Uuid> ProfilesSheet::newProfile() {
    std::string folder = config_.defaultDirectory();
    if (const auto& focused = sessions_.focusedSessionID())
        if (Session* s = sessions_.session(*focused))
            folder = s->cwd();
    try {
        const Uuid id = Profiles(config_).create(std::nullopt, folder, std::nullopt);
        record_.record(TelemetryEvent::FeatureUsed{Feature::profileCreated});
        return id;
    } catch (const SettingRefused& refused) {
        windowState_.flash(refused.what(), ToastTone::failure);
        return std::nullopt;
    }
}

void ProfilesSheet::deleteProfile(const Uuid& id) {
    const Profiles::Removal removal = Profiles(config_).remove(id);
    WindowState& window = windowState_;
    // An empty selection never equals an id, so only a selection on the deleted profile moves.
    if (removal.removed && window.profilesSelection() == id)
        window.setProfilesSelection(removal.inItsPlace);
}

void ProfilesSheet::open(bool creating) {
    window_.reopenIfHidden();
    window_.activate({});
    WindowState& window = windowState_;
    if (creating) {
        // A refused creation returns none, which clears the selection; the sheet still opens.
        window.setProfilesSelection(newProfile());
    } else {
        const auto& all = config_.profiles();
        const bool exists = window.profilesSelection() && std::any_of(all.begin(), all.end(), [&](const Profile& p) {
                                return p.id == *window.profilesSelection();
                            });
        if (!exists)
            window.setProfilesSelection(all.empty() ? std::nullopt : std::optional<Uuid>(all.front().id));
    }
    // By the time this posted call shows the sheet, the selection above is already in place.
    MainQueue::post(&window, [&window] { window.setOpen(Overlay::profiles, true); });
}

} // namespace zorvik
