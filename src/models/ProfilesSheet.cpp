#include "models/ProfilesSheet.h"

#include "models/Profiles.h"
#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <algorithm>

namespace zorvik {

std::optional<Uuid> ProfilesSheet::newProfile() {
    std::string folder = store_.config().defaultDirectory();
    if (const auto& focused = store_.focusedSessionID())
        if (Session* s = store_.session(*focused))
            folder = s->cwd();
    try {
        const Uuid id = Profiles(store_.config()).create(std::nullopt, folder, std::nullopt);
        store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::profileCreated});
        return id;
    } catch (const SettingRefused& refused) {
        store_.window().setToast(refused.what());
        return std::nullopt;
    }
}

void ProfilesSheet::deleteProfile(const Uuid& id) {
    const Profiles::Removal removal = Profiles(store_.config()).remove(id);
    WindowState& window = store_.window();
    if (removal.removed && window.profilesSelection() == id)
        window.setProfilesSelection(removal.inItsPlace);
}

void ProfilesSheet::open(bool creating) {
    const bool visible = store_.primaryWindowVisible();
    if (!visible && store_.reopenWindow)
        store_.reopenWindow();
    store_.services().window.activate({});
    WindowState& window = store_.window();
    if (creating) {
        window.setProfilesSelection(newProfile());
    } else {
        const auto& all = store_.config().profiles();
        const bool exists = window.profilesSelection() && std::any_of(all.begin(), all.end(), [&](const Profile& p) {
                                return p.id == *window.profilesSelection();
                            });
        if (!exists)
            window.setProfilesSelection(all.empty() ? std::nullopt : std::optional<Uuid>(all.front().id));
    }
    MainQueue::post(&store_, [&window] { window.setOpen(Overlay::profiles, true); });
}

} // namespace zorvik
