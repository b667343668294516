#pragma once

#include <filesystem>
#include <functional>

namespace zorvik {

// What either side of a live update asks of its own process: where its
// bundle lies and how it ends. Both default to the running process; tests
// replace them. A plain value, main thread.
struct HandoffProcessSeams {
    std::function<std::filesystem::path()> bundle; // unset: this process's bundle
    // Ends the process at once, no destructor run. Unset: _exit.
    std::function<void(int status)> exit;

    std::filesystem::path bundleLocation() const;
    // Runs `exit`, or flushes the standard streams and calls _exit.
    void exitProcess(int status) const;
};

} // namespace zorvik
