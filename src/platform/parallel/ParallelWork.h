#pragma once

// Runs independent pieces of one job on the calling thread and on a few
// helper threads at once. The caller always takes pieces too, so a job never
// waits for a helper that has not started: when every helper is busy with
// other jobs, the caller does all the pieces itself. Helpers are started on
// first use and live until the process ends; each keeps its thread-local
// state (the encoder's match-finder tables) between jobs. Any thread may
// start a job, a piece included. No Qt: the codec and the snapshot code use
// it too.

#include <cstddef>
#include <functional>

namespace zorvik {

class ParallelWork {
public:
    // While one lives, run() on its thread calls every piece there itself,
    // in order, and helpers() is 0 there: for a job that must not wait on
    // helpers busy with other work (a piece a descheduled helper took holds
    // up the whole job). Scopes nest; each belongs to the thread that made it.
    class Alone {
    public:
        Alone();
        ~Alone();
        Alone(const Alone&) = delete;
        Alone& operator=(const Alone&) = delete;

    private:
        bool outer_;
    };

    // Calls piece(i) once for every i in [0, count), each call on some
    // thread, and returns when all have returned. The first exception a
    // piece threw is rethrown here.
    static void run(size_t count, const std::function<void(size_t)>& piece);

    // Helper threads available to run (besides the caller); 0 inside Alone.
    [[nodiscard]] static size_t helpers();

    // The processors this process may run on (its CPU affinity, as `taskset`
    // or a container sets it), at least 1. Threads beyond this only queue.
    [[nodiscard]] static size_t usableCores();
};

} // namespace zorvik
