#pragma once

#include "platform/WallTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace zorvik {

// Zorvik's one port onto time: what the clock says and work run later on
// the main thread's event loop. Parts are handed a Scheduler by whoever
// composes them, so a test hands them a fake it moves forward by hand
// instead of waiting.
//
// Every run happens on a later turn, never inline inside post() or
// after(). A run is held by its Ticket: cancelling or dropping the ticket
// drops the run, so a part that keeps its tickets as members is never
// called after its end. now() may be asked on any thread; the rest is for
// the main thread only.
class Scheduler {
public:
    // The hold on one pending run (or on a repeating one). Empty by
    // default; move-only. Cancelling is safe at any time: twice, from
    // inside the run itself, after the run, after the scheduler's end.
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
        Ticket(Ticket&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
        Ticket& operator=(Ticket&& other) noexcept {
            if (this != &other) {
                cancel();
                cancel_ = std::exchange(other.cancel_, {});
            }
            return *this;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { cancel(); }

        void cancel() {
            if (auto c = std::exchange(cancel_, {}))
                c();
        }
        // Not cancelled since it was handed out (a single run may have
        // happened meanwhile).
        bool held() const { return bool(cancel_); }

    private:
        std::function<void()> cancel_;
    };

    virtual ~Scheduler() = default;

    // The wall clock.
    virtual WallTime now() const = 0;
    // Runs `fn` on the next turn, after what is already queued.
    [[nodiscard]] virtual Ticket post(std::function<void()> fn) = 0;
    // Runs `fn` once, `delay` from now.
    [[nodiscard]] virtual Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs `fn` every `interval`, the first time one interval from now.
    [[nodiscard]] virtual Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) = 0;

    // The system clock and Qt's timers on the main thread's event loop.
    static std::shared_ptr<Scheduler> eventLoop();
};

} // namespace zorvik
