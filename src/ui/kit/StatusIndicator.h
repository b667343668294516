#pragma once

#include "catalog/StatusSnapshot.h"

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace zorvik::StatusIndicator {

inline constexpr double size = 18;
// Steps of the spinner per turn, and the time between two of them.
inline constexpr int spinnerSteps = 8;
inline constexpr int spinnerIntervalMs = 100;

// The spinner runs while the agent works (no issue, working or idle with
// running sub-agents); every other status draws a still symbol.
inline bool spins(const StatusSnapshot& status) { return status.isWorking(); }

// The symbol shown when not spinning: the outranks the state's.
inline std::string_view symbol(const StatusSnapshot& status) { return status.systemImage(); }
// Its colour: the secondary colour without a state, else the status colour.
QColor symbolColor(const StatusSnapshot& status, const QColor& secondary);

// Draws the indicator centred in `frame`; `phase` (0…spinnerSteps-1) turns
// the spinner.
void paint(QPainter& painter, const QRectF& frame, const StatusSnapshot& status, const QColor& secondary,
           int phase);

} // namespace zorvik::StatusIndicator
