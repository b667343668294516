#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace zorvik {

// posix_spawn settings for an outside program that must never touch the
// user's terminal: it leads a session of its own (no controlling terminal),
// starts with no signal blocked and with default handling for the signals
// this application or its shell may have changed. Callers add their own
// file actions.
class DetachedSpawn {
public:
    DetachedSpawn();
    ~DetachedSpawn();
    DetachedSpawn(const DetachedSpawn&) = delete;
    DetachedSpawn& operator=(const DetachedSpawn&) = delete;

    // Adds file actions that put the program's standard input and output
    // on /dev/null, and its standard error too unless `keepStandardError`.
    void silence(bool keepStandardError = false);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Kills a program started with DetachedSpawn and everything it started (its
// session's process group), then reaps it.
void killDetachedAndReap(pid_t pid);

} // namespace zorvik
