#pragma once

#include <csignal>
#include <cstddef>

namespace zorvik {

// A stack of its own for the signal handlers of the thread that makes it,
// so a handler still runs when the thread's own stack is used up (a fault
// caused by unbounded recursion). Made first thing on a thread the project
// starts and kept until the thread ends; the destructor puts back what the
// thread had before. A thread that already has a large enough one (a
// sanitizer runtime gives every thread its own) keeps it. Without memory
// for it the thread simply has none. Not copyable; one per thread.
class AltSignalStack {
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

    // The thread has a signal stack of at least size() bytes.
    bool active() const { return memory_ != nullptr || kept_; }

    // The usable size: room for a crash handler that formats its own text.
    static std::size_t size();

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
    bool kept_ = false;
    stack_t before_{}; // put back by the destructor
};

} // namespace zorvik
