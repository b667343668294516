#pragma once

#include "platform/WallTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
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
//
// Blocking work (reading other processes, hashing files, waiting for a
// child) goes through offMain(): the work runs on a thread of its own and
// its result comes back to the main thread through the ticket, so the part
// that asked needs no guard of its own against its end.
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

    // Runs `work` off the main thread, then `done` with its result on the
    // main thread on a later turn, while the ticket is held. The ticket
    // holds only `done`: work once started runs to its end whatever becomes
    // of the ticket or of the part that asked (a hung one never ends, and
    // holds no one up but itself). So `work` owns everything it touches
    // (copies, shared_ptrs) and never reaches the asking part; its result is
    // a plain value, freed on either thread. Several works may run at once.
    template <class Work, class Done>
    [[nodiscard]] Ticket offMain(Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            return runOffMain(std::move(work), std::move(done));
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            return runOffMain([work = std::move(work), result]() mutable { result->emplace(work()); },
                              [done = std::move(done), result]() mutable { done(std::move(**result)); });
        }
    }

    // Off-main work run one at a time, in the order asked for, with each
    // `done` as offMain() gives it: for work asked for often, in bursts,
    // whose asker must not pay for a thread started per work (up to a
    // millisecond of the main thread's time each). A lane's end waits for
    // the work running then and those queued (each must end soon: no lane
    // for work that may hang); it does not outlive its scheduler. Main
    // thread only.
    class Lane {
    public:
        virtual ~Lane() = default;
        template <class Work, class Done>
        [[nodiscard]] Ticket run(Work work, Done done) {
            using Result = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<Result>) {
                return runInLane(std::move(work), std::move(done));
            } else {
                auto result = std::make_shared<std::optional<Result>>();
                return runInLane([work = std::move(work), result]() mutable { result->emplace(work()); },
                                 [done = std::move(done), result]() mutable { done(std::move(**result)); });
            }
        }

    protected:
        [[nodiscard]] virtual Ticket runInLane(std::function<void()> work, std::function<void()> done) = 0;
    };
    // A lane of this scheduler: the event loop's runs its works on a thread
    // of the lane's own, started with its first work and joined at its end; by default
    // (a test's scheduler) each work goes through offMain().
    [[nodiscard]] virtual std::unique_ptr<Lane> lane();

    // The system clock and Qt's timers on the main thread's event loop;
    // off-main work on a thread per call, or on a lane's thread.
    static std::shared_ptr<Scheduler> eventLoop();

protected:
    // offMain() with its result carried by the two closures: `done` is
    // called after `work` has returned, on the main thread, while held.
    [[nodiscard]] virtual Ticket runOffMain(std::function<void()> work, std::function<void()> done) = 0;
};

} // namespace zorvik
