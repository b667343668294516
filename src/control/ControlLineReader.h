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

    // Runs until `stopped` is set and `wakeFd` (an eventfd) is written;
    // then closes every connection it holds, `listenFd` and `wakeFd`.
    void run(int listenFd, int wakeFd, const std::atomic<bool>& stopped) const;
};

} // namespace zorvik
