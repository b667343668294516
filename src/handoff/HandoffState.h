#pragma once

#include "handoff/HandoffLaunch.h"
#include "catalog/HandoffRole.h"
#include "telemetry/CaseNames.h"

#include <optional>

namespace zorvik {

// The role is shown and reported by its case name.
template <>
struct CaseNames<HandoffRole> {
    static constexpr std::array<std::string_view, 5> names{"none", "sending", "watching", "receiving", "trial"};
};

// The record of this process's part in a live update. The application
// makes one and hands it to both sides of the handoff, which alone write
// it; the store, the control interface, the updater and the application
// read `role` at the moment they act. A plain field: setting it notifies
// nobody. Main thread only.
class HandoffState {
public:
    // The role a process starts in, given its launch parameters.
    static HandoffRole initialRole(const std::optional<HandoffLaunch>& launch) {
        return launch ? HandoffRole::receiving : HandoffRole::none;
    }

    explicit HandoffState(HandoffRole role) : role(role) {}
    HandoffState(const HandoffState&) = delete;
    HandoffState& operator=(const HandoffState&) = delete;

    HandoffRole role;
};

} // namespace zorvik
