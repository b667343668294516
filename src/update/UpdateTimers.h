#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zorvik {

// The timers of the update checker, replaceable so tests drive time by
// hand. A timer lives as long as its handle; dropping the handle stops it.
// Main thread.
class UpdateTimers {
public:
    struct Handle {
        virtual ~Handle() = default;
    };
    using Ticket = std::unique_ptr<Handle>;

    virtual ~UpdateTimers() = default;
    // Runs `fn` once, `delay` from now.
    virtual Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs `fn` every `interval`, the first time one interval from now.
    virtual Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) = 0;

    // Qt's timers on the main thread's event loop.
    static std::shared_ptr<UpdateTimers> eventLoop();
};

} // namespace zorvik
