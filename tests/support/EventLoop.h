#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

namespace zorvik::test {

// Runs the event loop until `done` holds or `ms` pass; true when it held.
// The default ceiling is far above what a loaded two-core machine needs: a
// test waits for the event itself, and only an event that never comes
// reaches it.
inline bool spinUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop until no animation under `root` runs any more (a
// lift, a slide, a fade), however long a loaded machine takes to get there;
// true when they all ended.
inline bool settleAnimations(const QObject& root, int ms = 60000) {
    return spinUntil(
        [&] {
            for (const QAbstractAnimation* a : root.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running)
                    return false;
            return true;
        },
        ms);
}

// Lets every event already queued run once (one main-queue turn).
inline void drainMainQueue() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace zorvik::test
