#pragma once

#include "telemetry/CaseNames.h"

#include <array>
#include <string_view>

namespace zorvik {

// A fault a test build injects into the receiving side of a live update,
// to drive the giving side's rollback paths. Named exactly by its case
// name; any other text is no fault. The updater's test hand-over passes it
// on; the handoff's launch parameters carry it to the new instance.
enum class HandoffTestFault { crash, freezeMain, stopReading, noReady };

template <>
struct CaseNames<HandoffTestFault> {
    static constexpr std::array<std::string_view, 4> names{"crash", "freezeMain", "stopReading", "noReady"};
};

} // namespace zorvik
