#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zorvik {

// The control server's one reading thread. It accepts every connection,
// refuses another user's at once, and reads all of them non-blocking on
// one poll loop, each against one deadline counted from its accept: an
// idle or trickling client costs a descriptor until then and delays no
// one. A complete first line is handed on with its connection (switched
// back to blocking); a connection that reaches its deadline, closes, or
// sends more than `maxLine` bytes without a newline is closed unanswered.
// When descriptors run out, the connection waiting longest is dropped to
// make room.
struct ControlLineReader {
    std::chrono::milliseconds readTimeout;
    std::size_t maxLine;
    // Takes the connection and its line; false when there is no room now
    // (the reader keeps both and offers them again shortly).
    std::function<bool(int fd, const std::string& line)> hand;

    // What the owner asks of a running reader. It is only ever raised,
    // and each raise is followed by a write to the reader's `wakeFd`.
    enum class Ending : int {
        no,
        // Stop accepting and leave the queue as it is, the socket neither
        // shut nor refusing: another owner of it (a new version given the
        // socket) accepts what waits there. Those already accepted are
        // handed on as for finishTaken.
        leaveQueued,
        // Refuse new connections, and still hand on every connection
        // already made (queued or accepted) whose line arrives within a
        // short grace, so that a client that got in is answered.
        finishTaken,
        // Close everything held at once.
        now,
    };

    // Runs until asked to end and `wakeFd` (an eventfd, left open for its
    // owner to close) is written; then closes every connection it still
    // holds and `listenFd`.
    void run(int listenFd, int wakeFd, const std::atomic<Ending>& ending) const;
};

} // namespace zorvik
