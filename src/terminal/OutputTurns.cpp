#include "terminal/OutputTurns.h"

#include "platform/MainQueue.h"

#include <algorithm>
#include <string>

namespace zorvik {

OutputTurns::OutputTurns(Pace pace, std::function<std::uint64_t()> clock)
    : pace_(pace), clock_(std::move(clock)) {
    hiddenTimer_.setSingleShot(true);
    hiddenTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hiddenTimer_, &QTimer::timeout, [this] { turn(); });
}

void OutputTurns::add(Source* source) {
    if (std::find(ring_.begin(), ring_.end(), source) == ring_.end())
        ring_.push_back(source);
    schedule();
}

void OutputTurns::remove(Source* source) {
    std::replace(ring_.begin(), ring_.end(), source, static_cast<Source*>(nullptr));
    // Its kind cannot be asked any more (it may be going away): a turn in
    // progress counts again before its next piece.
    recount_ = true;
}

std::size_t OutputTurns::waiting() const {
    return static_cast<std::size_t>(std::count_if(ring_.begin(), ring_.end(), [](Source* s) { return s; }));
}

std::size_t OutputTurns::countKind(bool shown) const {
    return static_cast<std::size_t>(
        std::count_if(ring_.begin(), ring_.end(), [shown](Source* s) { return s && s->outputShown() == shown; }));
}

bool OutputTurns::serveKind(bool shown) {
    std::uint64_t spent = 0;
    bool left = false;
    // Those of this kind in the ring, counted once a turn and kept as they
    // leave, so that a turn is linear in the ring's size.
    std::size_t kind = countKind(shown);
    recount_ = false;
    // Entries passed over in a row: none of this kind is left once that
    // reaches the ring's size.
    std::size_t skipped = 0;
    while (skipped < ring_.size() && kind > 0) {
        if (next_ >= ring_.size())
            next_ = 0;
        const std::size_t at = next_++;
        Source* source = ring_[at];
        if (!source || source->outputShown() != shown) {
            ++skipped;
            continue;
        }
        if (spent >= pace_.budgetNs) {
            left = true;
            --next_; // first on the next turn
            break;
        }
        skipped = 0;
        if (recount_) {
            kind = countKind(shown);
            recount_ = false;
        }
        // Alone, a session takes larger pieces; among others, small ones.
        const Source::Served served = source->serve(kind > 1 ? pace_.sharedPiece : pace_.alonePiece);
        spent += served.spentNs;
        if (ring_[at] == source && !served.more) {
            ring_[at] = nullptr;
            kind -= kind > 0 ? 1 : 0;
        }
    }
    return left;
}

void OutputTurns::schedule() {
    if (posted_)
        return;
    const bool shownWaits =
        std::any_of(ring_.begin(), ring_.end(), [](Source* s) { return s && s->outputShown(); });
    const std::uint64_t now = clock_();
    if (!shownWaits && hiddenDueNs_ > now) {
        if (waiting() > 0 && !hiddenTimer_.isActive())
            hiddenTimer_.start(static_cast<int>((hiddenDueNs_ - now + 999'999) / 1'000'000));
        return;
    }
    posted_ = true;
    hiddenTimer_.stop();
    // A turn posted by a rotation that has gone since does not run (its
    // timer is gone with it).
    MainQueue::post(&hiddenTimer_, [this] {
        posted_ = false;
        turn();
    });
}

void OutputTurns::turn() {
    serveKind(true);
    const std::uint64_t start = clock_();
    if (start >= hiddenDueNs_) {
        serveKind(false);
        const std::uint64_t end = clock_();
        hiddenDueNs_ = end + (end - start) * (pace_.spacing - 1);
    }
    // Those removed leave the ring; the rotation goes on where it stopped.
    std::size_t kept = 0, nextKept = 0;
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        if (i == next_)
            nextKept = kept;
        if (ring_[i])
            ring_[kept++] = ring_[i];
    }
    next_ = next_ >= ring_.size() ? kept : nextKept;
    ring_.resize(kept);
    if (!ring_.empty())
        schedule();
}

} // namespace zorvik
