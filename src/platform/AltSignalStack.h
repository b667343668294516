#pragma once

#include <cstddef>

namespace zorvik {

// A stack of its own for the signal handlers of the thread that makes it,
// so a handler still runs when the thread's own stack is used up (a fault
// caused by unbounded recursion). Made first thing on a thread the project
// starts and kept until the thread ends; the destructor switches it off
// again before freeing it. Without memory for it the thread simply has
// none. Not copyable; one per thread.
class AltSignalStack {
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

    bool active() const { return memory_ != nullptr; }

    // The usable size: room for a crash handler that formats its own text.
    static std::size_t size();

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

} // namespace zorvik
