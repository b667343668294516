#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace zorvik::MainQueue {

namespace {

// A worker may post while the main thread destroys the application object.
// Posts happen under this lock, and the object's end takes it too, so no
// post can still be reaching an application object that is being freed.
std::mutex gate;
QCoreApplication* watched = nullptr; // guarded by gate

} // namespace

void post(std::function<void()> fn) {
    std::lock_guard lock(gate);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: the process is going away
    if (app != watched) {
        watched = app;
        // Direct: runs on the destroying thread, before the object is freed.
        QObject::connect(app, &QObject::destroyed, [] {
            std::lock_guard end(gate);
            watched = nullptr;
        });
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void post(QObject* context, std::function<void()> fn) {
    if (!context)
        return;
    QPointer<QObject> guard(context);
    post([guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace zorvik::MainQueue
