#pragma once

#include "catalog/Uuid.h"

#include <optional>

namespace zorvik {

class SessionStore;

// The window's profiles sheet as the store drives it: opening it with a
// selection, and the sheet's add and remove, which keep that selection on a
// profile. The profiles themselves live in the settings (`Profiles`).
// Made over the store for each use; main thread only.
class ProfilesSheet {
public:
    explicit ProfilesSheet(SessionStore& store) : store_(store) {}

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
    SessionStore& store_;
};

} // namespace zorvik
