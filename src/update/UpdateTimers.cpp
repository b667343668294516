/*
 * Builds update timers on Qt: each ticket owns a QTimer, so destroying the ticket stops the timer.
 * One-shot and repeating timers share a single start function and differ only in the single-shot
 * flag.
 */
#include "update/UpdateTimers.h"

#include <QTimer>

namespace zorvik {

namespace {

struct QtHandle final : UpdateTimers::Handle {
    QTimer timer;
};

class EventLoopTimers final : public UpdateTimers {
public:
    Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) override { return start(delay, true, fn); }
    Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        return start(interval, false, fn);
    }

private:
    static Ticket start(std::chrono::milliseconds delay, bool once, std::function<void()> fn) {
        auto handle = std::make_unique<QtHandle>();
        handle->timer.setSingleShot(once);
        // Hours-long waits need no precision; a coarse timer wakes less.
        handle->timer.setTimerType(delay >= std::chrono::minutes(1) ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
        // The connection names no receiver object, so it lasts until the timer is destroyed along
        // with its handle; `fn` must not outlive what it captures.
        QObject::connect(&handle->timer, &QTimer::timeout, std::move(fn));
        handle->timer.start(delay);
        return handle;
    }
};

} // namespace

std::shared_ptr<UpdateTimers> UpdateTimers::eventLoop() { return std::make_shared<EventLoopTimers>(); }

} // namespace zorvik
