#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;

namespace zorvik {

// The updater's network: a thread of its own with its own network access
// manager. Every transfer of the updater runs there; bodies are read there
// within their caps, written to disk or parsed there, and only results
// reach the main thread, so a huge, endless or trickling body never holds
// the main thread. Made and destroyed on the main thread; destroying it
// aborts what is still open (nothing more is delivered) and joins.
class TransferThread {
public:
    using Work = std::function<void(QNetworkAccessManager&)>;
    // Posts work to the thread while it runs, and drops it afterwards; kept
    // by whatever may outlive the thread. Any thread.
    class Queue;

    TransferThread();
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    // Runs `work` on the thread, on a later turn of its loop, with the
    // manager (made there at the first use). Any thread.
    void run(Work work);
    const std::shared_ptr<Queue>& queue() const { return queue_; }

private:
    QThread thread_;
    std::shared_ptr<Queue> queue_;
};

class TransferThread::Queue {
public:
    // Nothing once the thread has ended.
    void run(Work work);

private:
    friend class TransferThread;
    class Home;
    std::mutex mutex_;
    Home* home_ = nullptr; // lives on the thread; none once it is ending
};

} // namespace zorvik
