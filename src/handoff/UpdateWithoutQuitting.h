#pragma once

#include <chrono>

namespace zorvik {

class LiveUpdateStarter;
class StoreHandoff;

// Whether a live update starts by itself now. Asked on the store's
// housekeeping tick: the updater's conditions first (a verified copy
// staged and ready, automatic installs wanted, the version neither refused
// nor put off, the rollout not to be asked again yet), then the user's: no
// key pressed anywhere in the application for `typingPause` and nothing
// the store would lose (text being composed, an overlay, a modal window or
// sheet, a field being edited). Then the starter starts it. A namespace of
// operations; main thread.
namespace UpdateWithoutQuitting {

using Time = std::chrono::system_clock::time_point;

// How long the user must not have typed before a live update starts by
// itself.
inline constexpr std::chrono::seconds typingPause{60};

// `lastKeyDownAt`: the last key press anywhere in the application.
void consider(LiveUpdateStarter& starter, const StoreHandoff& store, Time lastKeyDownAt);

} // namespace UpdateWithoutQuitting

} // namespace zorvik
