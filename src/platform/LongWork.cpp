#include "platform/LongWork.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace zorvik::longWork {

namespace {

// Never destroyed: a job still running at the process's end would hold its
// exit.
QThreadPool& pool() {
    static QThreadPool* const threads = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("long.work"));
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return made;
    }();
    return *threads;
}

} // namespace

void start(std::function<void()> job) { pool().start(std::move(job)); }

int threads() { return pool().maxThreadCount(); }

} // namespace zorvik::longWork
