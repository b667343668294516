#pragma once

#include "telemetry/CaseNames.h"

#include <string_view>

namespace zorvik {

// Why the trial of a live update was rolled back. Stored in the rollback
// ledger and reported as the tag of the rolled-back update event by its
// text value (the case name); kept here, below the updater, so both the
// updater and the telemetry events reach it.
enum class RollbackReason { neverConfirmed, crashed, mainThreadHung, terminalStalled, handoffFailed };

template <>
struct CaseNames<RollbackReason> {
    static constexpr std::array<std::string_view, 5> names{"neverConfirmed", "crashed", "mainThreadHung",
                                                           "terminalStalled", "handoffFailed"};
};

// What the reason means to a person, for the rollback notice and the
// prefilled issue report: "crashed", "stopped responding", …
std::string_view rollbackPhrase(RollbackReason reason);

} // namespace zorvik
