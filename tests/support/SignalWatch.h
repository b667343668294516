#pragma once

// Counts the SIGHUP and SIGTERM that reach this test process while it
// lives, for tests whose process stands for the application: a hang-up or
// termination meant for a session's processes must never reach it. One at
// a time; the handlers before it come back when it ends.
#include <atomic>
#include <csignal>

namespace zorvik::test {

class SignalWatch {
public:
    SignalWatch() {
        hangUps_ = 0;
        terms_ = 0;
        struct sigaction count {};
        count.sa_handler = [](int sig) { ++(sig == SIGHUP ? hangUps_ : terms_); };
        sigaction(SIGHUP, &count, &oldHup_);
        sigaction(SIGTERM, &count, &oldTerm_);
    }
    ~SignalWatch() {
        sigaction(SIGHUP, &oldHup_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int hangUps() const { return hangUps_; }
    int terms() const { return terms_; }

private:
    static inline std::atomic<int> hangUps_{0};
    static inline std::atomic<int> terms_{0};
    struct sigaction oldHup_ {}, oldTerm_ {};
};

} // namespace zorvik::test
