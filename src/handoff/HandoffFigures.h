#pragma once

#include <string_view>

namespace zorvik::HandoffFigures {

// The environment variable that asks both sides of a live update for the
// stages of the hand-over (bench/handoff.sh sets it). The giving side
// passes it on to the new instance and leaves that instance's standard
// error on its own, so one stream holds both sides' lines.
inline constexpr std::string_view variable = "ZORVIK_HANDOFF_FIGURES";

// Whether this process was asked for the figures; read once. Any thread.
bool wanted();

// When wanted: one line through the log, "zorvik: handoff: stage <name>
// at <t> ms, cpu <c> ms, waited <w> ms": t on the monotonic clock every
// process of the machine shares, so the two sides' lines subtract; c the
// processor time this process used so far, which a busy machine does not
// inflate; w how long its main thread has so far been ready to run while
// other programs had the processors, which is what a busy machine adds
// (left out where the kernel does not say). Nothing otherwise. Any thread.
void stage(std::string_view name);

} // namespace zorvik::HandoffFigures
