#pragma once

#include "terminalview/PtyWindowSize.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik {

// A child started on a new pseudo-terminal, or why it could not be.
struct PtyForkResult {
    pid_t pid = -1;     // the child's process id
    int master = -1;    // the master side; close-on-exec and non-blocking
    int error = 0;      // errno of the step that failed; 0 on success
    std::string failedStep; // "posix_openpt", "fork", ... when error != 0

    bool ok() const { return error == 0; }

    // One sentence for the user, e.g. "Could not create a pseudo-terminal
    // (posix_openpt: EMFILE (Too many open files))". Empty on success.
    std::string errorMessage() const;
};

struct PtyForkRequest {
    std::string executable;                       // path handed to execve
    std::vector<std::string> arguments;           // the whole argv, argv[0] included
    std::vector<std::string> environment;         // "NAME=value" entries
    std::optional<std::string> workingDirectory;  // none: inherit ours
    PtyWindowSize windowSize;
};

// Starts a child on a fresh pseudo-terminal. The child leads a new session
// with the terminal's slave side as its controlling terminal and as
// descriptors 0-2, holds no other descriptor, has default signal handling
// and an empty signal mask, changes to the working directory (staying where
// it is when that fails) and runs the executable; when execve fails it exits
// with status 127. The child is spawned without copying this process where
// the system allows, else forked; everything it needs is prepared before,
// so between fork and execve only async-signal-safe calls run.
PtyForkResult forkPty(const PtyForkRequest& request);

// Gives the terminal behind a master descriptor a new window size
// (TIOCSWINSZ); the driver sends SIGWINCH to its foreground group. False
// with errno set when the call fails.
bool setPtyWindowSize(int master, const PtyWindowSize& size);

} // namespace zorvik

namespace zorvik::PtyDetail {
// The fallback forkPty uses where close_range is missing; async-signal-safe.
void closeDescriptorsFrom3ByWalking();

// How forkPty starts the child: posix_spawn, falling back to fork where that
// fails; or either alone (spawnOnly reports failedStep "posix_spawn" where
// forkPty would fall back). Each gives the child forkPty describes.
enum class StartMethod { spawnFirst, spawnOnly, forkOnly };
PtyForkResult startOnPty(const PtyForkRequest& request, StartMethod method);
} // namespace zorvik::PtyDetail
