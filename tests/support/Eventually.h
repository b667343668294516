#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zorvik::test {

// Asks `probe` again every 20 ms until it holds (true) or `limit` has
// passed (false), for what a test waits on outside any event loop: another
// process, a file, a terminal. The default ceiling is far above what a
// loaded two-core machine needs; only an event that never comes reaches it.
inline bool eventually(const std::function<bool()>& probe,
                       std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace zorvik::test
