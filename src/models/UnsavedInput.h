#pragma once

#include "telemetry/CaseNames.h"

namespace zorvik {

// What the user is in the middle of that a live update now would lose,
// in the order the store checks it.
enum class UnsavedInput {
    composingText, // a terminal holds input-method text not yet committed
    overlayOpen,   // the switcher, the palette, search or onboarding shows
    modalOrSheet,  // a modal window, or a window-modal dialog on some window
    editingField,  // a visible window's focused text field holds text
};

template <>
struct CaseNames<UnsavedInput> {
    static constexpr std::array<std::string_view, 4> names{"composingText", "overlayOpen", "modalOrSheet",
                                                           "editingField"};
};

} // namespace zorvik
