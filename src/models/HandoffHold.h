#pragma once

#include "catalog/HandoffRole.h"
#include "models/WindowState.h"

#include <optional>
#include <string>

namespace zorvik {

// While a live update moves the sessions nothing is opened or closed: the
// sentence that says so for `what` ("opened", "closed"), shown in the
// window; none when sessions may change in this role.
inline std::optional<std::string> heldByHandoff(HandoffRole role, const std::string& what) {
    if (sessionsMayChange(role))
        return std::nullopt;
    return "Zorvik is moving its sessions to the new version, so no session can be " + what +
           " right now. Try again in a moment.";
}

// Flashes that sentence in the window when sessions may not change now;
// true when it did, and the caller then opens or closes nothing.
inline bool refusedByHandoff(HandoffRole role, WindowState& window, const std::string& what) {
    const auto held = heldByHandoff(role, what);
    if (held)
        window.flash(*held, ToastTone::failure);
    return held.has_value();
}

} // namespace zorvik
