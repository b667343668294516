#pragma once

namespace zorvik {

// The process's part in a live update: `none` normally; `sending` while it
// hands its sessions to a new version; `watching` once the new version
// shows them; `receiving` while it takes sessions over; `trial` while it
// runs them on probation. The store runs its own services (notifications,
// the status watcher and tick, the hot key, saving, ending sessions at
// quit) only in `none`, `sending` and `trial`.
enum class HandoffRole { none, sending, watching, receiving, trial };

inline bool storeServicesRun(HandoffRole role) {
    return role == HandoffRole::none || role == HandoffRole::sending || role == HandoffRole::trial;
}

// Sessions are opened and closed only where no live update is moving them:
// the giving side from its start to its end, and the receiving side before
// it takes over, hold the list as it travels.
inline bool sessionsMayChange(HandoffRole role) { return role == HandoffRole::none || role == HandoffRole::trial; }

} // namespace zorvik
