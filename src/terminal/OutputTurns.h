#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QTimer>

namespace zorvik {

// Shares the main thread among the sessions whose output waits to be
// handed to their views. One task a turn serves them in rotation, one piece
// each, until the turn's budget is spent, then yields the loop (so input,
// control requests and drawing come between two turns) and goes on with
// the next session in the rotation on the next turn.
//
// Sessions that are shown come first and are served on every turn. Output
// for sessions nobody sees is served in the same way, but such turns take
// at most a share of the main thread's time by the wall clock (the rest of
// the time the loop is left alone), so that dozens of hidden floods never
// hold it: on a busy machine, where every turn takes longer than its
// budget, the hidden turns are spaced out further, and drawing, input and
// requests still come promptly. Nothing is dropped: a session whose output
// waits stops reading its terminal once its queue is full.
//
// Main thread only; a source leaves the rotation by itself when it has
// nothing left, or is taken out (remove) before it goes away.
class OutputTurns {
public:
    class Source {
    public:
        struct Served {
            bool more;             // false: nothing left; the source leaves the rotation
            std::uint64_t spentNs; // how long handing the piece over took
        };
        // Hands over one piece of at most `piece` bytes (npos: a whole
        // chunk, or what is left of it). The source may be removed (destroyed) while it does.
        virtual Served serve(std::size_t piece) = 0;
        // Its output is on screen now.
        virtual bool outputShown() const = 0;

    protected:
        ~Source() = default;
    };

    struct Pace {
        std::uint64_t budgetNs;  // output handed over in one turn, at most (one piece past it)
        std::size_t sharedPiece; // the piece size while several sessions wait
        std::size_t alonePiece;  // the piece size of a session alone of its kind (npos: whole chunks)
        // Hidden sessions' turns take at most 1/spacing of the time by
        // the wall clock.
        unsigned spacing;
    };

    // `clock`: nanoseconds of a monotonic clock (tests pass their own).
    OutputTurns(Pace pace, std::function<std::uint64_t()> clock);

    // `source` has output waiting: it joins the rotation (once) and a turn
    // is posted unless one is due already.
    void add(Source* source);
    // Takes `source` out of the rotation; safe while a turn runs.
    void remove(Source* source);
    // Sessions in the rotation now.
    [[nodiscard]] std::size_t waiting() const;

private:
    // Serves the sources that are shown (or those that are not) for up to
    // one budget; whether any of that kind is left.
    bool serveKind(bool shown);
    // Sources in the ring that are shown (or those that are not).
    std::size_t countKind(bool shown) const;
    void schedule();
    void turn();

    const Pace pace_;
    const std::function<std::uint64_t()> clock_;
    std::vector<Source*> ring_; // null: removed during a turn
    std::size_t next_ = 0;      // where the rotation goes on
    bool posted_ = false;
    // A source was taken out while a turn served: its count of a kind is
    // stale.
    bool recount_ = false;
    // When hidden output may be served again.
    std::uint64_t hiddenDueNs_ = 0;
    QTimer hiddenTimer_;
};

} // namespace zorvik
