#pragma once

#include "catalog/Profile.h"
#include "catalog/Uuid.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace zorvik {

class AppConfig;

// A profile the settings could not keep (a text over its limit, or settings
// grown past what their file may hold): what() is the sentence for the user.
class SettingRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's launch profiles as the settings keep them: the one way to add
// and remove one, for the window's profiles sheet and the control interface
// alike. Holds the settings by reference; main thread (it changes them).
class Profiles {
public:
    explicit Profiles(AppConfig& config) : config_(config) {}

    // Adds a profile at the end and returns its id. The name is trimmed; a
    // blank or missing one becomes the folder's name; a taken name gets
    // " 2", " 3"… A leading tilde in the folder is expanded; a blank or
    // missing command means a plain shell. Throws SettingRefused, adding
    // nothing, when the settings cannot keep it.
    Uuid create(const std::optional<std::string>& name, const std::string& cwd,
                const std::optional<std::string>& command);
    // `base` when no profile has that name, else the first free "base N".
    std::string uniqueName(const std::string& base) const;

    // What removing a profile did to a selection that was on it.
    struct Removal {
        bool removed = false;
        // The profile now in its place: the next one, else the new last
        // one; none when no profile is left.
        std::optional<Uuid> inItsPlace;
    };
    // Removes the profile with this id; nothing when there is none.
    Removal remove(const Uuid& id);

private:
    AppConfig& config_;
};

} // namespace zorvik
