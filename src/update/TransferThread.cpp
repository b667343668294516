/*
 * Hands work to an object living on a network thread, through a queue whose pointer to that object
 * is cleared under a lock before the thread quits, so that later work is dropped.
 */
#include "update/TransferThread.h"

#include <QNetworkAccessManager>

namespace zorvik {

// The thread's one object: owns the manager, and with it every reply and
// transfer.
class TransferThread::Queue::Home : public QObject {
public:
    QNetworkAccessManager& manager() {
        // Made here rather than with the object, because a QObject's children must be created in
        // the thread it lives in.
        if (!manager_)
            manager_ = new QNetworkAccessManager(this);
        return *manager_;
    }

private:
    QNetworkAccessManager* manager_ = nullptr;
};

TransferThread::TransferThread() : queue_(std::make_shared<Queue>()) {
    thread_.setObjectName("app.zorvik.update.transfers");
    auto* home = new Queue::Home;
    home->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, home, &QObject::deleteLater);
    queue_->home_ = home;
    thread_.start();
}

TransferThread::~TransferThread() {
    {
        std::lock_guard lock(queue_->mutex_);
        queue_->home_ = nullptr;
    }
    thread_.quit();
    thread_.wait();
}

void TransferThread::run(Work work) { queue_->run(std::move(work)); }

void TransferThread::Queue::run(Work work) {
    // Held while posting: the destructor needs the same lock before it quits the thread, so `home`
    // is alive for the whole call.
    std::lock_guard lock(mutex_);
    if (!home_)
        return;
    Home* home = home_;
    QMetaObject::invokeMethod(home, [home, work = std::move(work)] { work(home->manager()); }, Qt::QueuedConnection);
}

} // namespace zorvik
