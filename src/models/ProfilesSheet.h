#pragma once

#include "catalog/Uuid.h"
#include "models/StorePorts.h"

#include <optional>

namespace zorvik {

class AppConfig;
class SessionList;
class WindowState;

// The window's profiles sheet as the store drives it: opening it with a
// selection, and the sheet's add and remove, which keep that selection on a
// profile. The profiles themselves live in the settings (`Profiles`).
// Owned by the store; works over the sessions (for the focused folder),
// the window state, the settings and the window port. Main thread only.
class ProfilesSheet {
public:
    // Every reference outlives this object.
    ProfilesSheet(const SessionList& sessions, WindowState& windowState, AppConfig& config,
                  const StoreWindowPort& window, UsageRecorder& record)
        : sessions_(sessions), windowState_(windowState), config_(config), window_(window), record_(record) {}

    // Adds a profile for the focused session's folder, else the default
    // one, named after that folder and made unique; its id. None, with the
    // reason in the window's toast, when the settings cannot keep another.
    std::optional<Uuid> newProfile();
    // Removes the profile; a selection on it moves to the one now in its
    // place.
    void deleteProfile(const Uuid& id);
    // Shows the sheet on the next turn, reopening and raising the window.
    // `creating`: a new profile for the focused session's folder (else the
    // default directory) is made and selected; otherwise the selection is
    // kept when its profile still exists, else the first is selected.
    void open(bool creating);

private:
    const SessionList& sessions_;
    WindowState& windowState_;
    AppConfig& config_;
    const StoreWindowPort& window_;
    UsageRecorder& record_;
};

} // namespace zorvik
