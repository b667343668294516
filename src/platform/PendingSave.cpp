/*
 * Merges repeated save requests through one pending flag: a posted turn that finds nothing
 * pending, because flush already ran, writes nothing.
 */
#include "platform/PendingSave.h"

#include "platform/MainQueue.h"

namespace zorvik {

PendingSave::PendingSave(QObject* context, std::function<void()> save)
    : context_(context), save_(std::move(save)) {}

void PendingSave::schedule() {
    if (pending_)
        return;
    pending_ = true;
    if (!held_)
        post();
}

void PendingSave::post() {
    MainQueue::post(context_, [this] {
        if (!held_)
            flush();
    });
}

void PendingSave::flush() {
    if (!pending_)
        return;
    // Cleared before the call, so a change made during the save can schedule another.
    pending_ = false;
    save_();
}

void PendingSave::hold(bool held) {
    held_ = held;
    if (!held && pending_)
        post();
}

} // namespace zorvik
