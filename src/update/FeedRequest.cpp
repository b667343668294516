/*
 * Runs each fetch as a job object on the main thread, paired with work that usually happens on the
 * transfer thread. The two sides share a Link: results travel back as closures posted to the main
 * queue, which run only while the job still exists and is not over. Cancelling marks the job over
 * at once and queues the abort for the transfer thread, so a result already on its way is dropped.
 * getRaw() builds on this to read a local file or start a network transfer.
 */
#include "update/FeedRequest.h"

#include "platform/MainQueue.h"
#include "platform/OwnFile.h"
#include "update/Transfer.h"
#include "update/TransferThread.h"

#include <QTimer>

#include <atomic>
#include <cerrno>
#include <utility>

namespace zorvik {

// What the two sides of a fetch share. `job` is read and written on the
// main thread only, `abort` on the transfer thread only.
struct TransferContext::Link {
    // Becomes null when the job is deleted, so a closure posted late finds no job instead of a
    // dangling pointer.
    QPointer<FetchJob> job;
    std::function<void()> abort;
};

namespace {

// A piece of work for a later turn.
class LaterJob : public FetchJob {
public:
    void runLater(std::function<void()> work) {
        // The job is the timer's context, so deleting it drops the call; the over() test covers
        // the gap between abandon() and that deletion.
        QTimer::singleShot(0, this, [this, work = std::move(work)] {
            if (over())
                return;
            finish();
            work();
        });
    }
};

// The main thread's handle of work on the transfer thread.
class RemoteJob : public FetchJob {
public:
    RemoteJob(std::shared_ptr<TransferThread::Queue> queue, std::shared_ptr<TransferContext::Link> link)
        : queue_(std::move(queue)), link_(std::move(link)) {}

    void abandon() override {
        // The exchange empties the slot before calling, so an abort runs at most once. The closure
        // holds the link itself, because this job may be deleted before the closure runs.
        queue_->run([link = link_](QNetworkAccessManager&) {
            if (auto abort = std::exchange(link->abort, {}))
                abort();
        });
        FetchJob::abandon();
    }

    void deliverNow(const std::function<void()>& onMain) {
        if (over())
            return;
        // Over before the closure runs: if onMain cancels or replaces the FeedFetch holding this
        // job, cancel() sees a finished job and sends no abort.
        finish();
        onMain();
    }

private:
    std::shared_ptr<TransferThread::Queue> queue_;
    std::shared_ptr<TransferContext::Link> link_;
};

// "64 KB", "1024 MB" or "1000 bytes": a cap as the user reads it.
std::string sizeText(std::int64_t bytes) {
    // Units are used only when they divide evenly, so no limit is rounded: 65536 gives "64 KB",
    // 1572864 gives "1536 KB" and 1500 stays "1500 bytes".
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

std::string durationText(std::int64_t seconds) {
    // Minutes start at 120 seconds, so "1 minute" is never needed: 60 gives "60 seconds", 90 gives
    // "90 seconds", 300 gives "5 minutes".
    if (seconds >= 120 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + " minutes";
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

struct Wording {
    FeedFailure::Reason reason;
    const char* feed;     // "%" stands for the limit
    const char* download;
};

// Every Reason has one row; a new one without a row gets the general sentence at the end of
// sentence(). Only the first "%" of a text is filled in.
constexpr Wording kWordings[] = {
    {FeedFailure::Reason::fileMissing, "The update feed file does not exist.", "The update file does not exist."},
    {FeedFailure::Reason::timedOut, "The update server did not answer within %.",
     "The download did not finish within %."},
    {FeedFailure::Reason::stalled, "The update server sent nothing for %.",
     "The download stalled: nothing arrived for %."},
    {FeedFailure::Reason::noConnection, "Zorvik could not connect to the update server.",
     "Zorvik could not connect to the download server."},
    {FeedFailure::Reason::connectionLost, "The update server closed the connection before it finished answering.",
     "The download server closed the connection before the download finished."},
    {FeedFailure::Reason::insecure, "The update server's secure connection could not be verified.",
     "The download server's secure connection could not be verified."},
    {FeedFailure::Reason::tooLarge,
     "The update server sent more than %, more than an update feed holds, so Zorvik stopped reading.",
     "The download went past %, more than this update may be, so Zorvik stopped it."},
    {FeedFailure::Reason::notWritten, "Zorvik could not keep the update feed.",
     "Zorvik could not save the download to disk."},
    {FeedFailure::Reason::unreadable, "The update server's answer could not be read.",
     "The download server's answer could not be read."},
};

} // namespace

std::string FeedFailure::sentence(Subject subject) const {
    for (const Wording& w : kWordings) {
        if (w.reason != reason)
            continue;
        std::string text = subject == Subject::feed ? w.feed : w.download;
        // The limit is bytes for tooLarge and seconds otherwise. Seconds are raised to at least 1,
        // so a limit of 0 does not read as "0 seconds".
        if (const auto at = text.find('%'); at != std::string::npos)
            text.replace(at, 1,
                         reason == Reason::tooLarge ? sizeText(limit) : durationText(std::max<std::int64_t>(limit, 1)));
        return text;
    }
    return "The update server could not be reached.";
}

void FetchJob::abandon() {
    over_ = true;
    // Deferred, because the job's own code may still be running further up the stack.
    deleteLater();
}

// Not virtual, unlike abandon(): a normal end must not queue an abort on the transfer thread.
void FetchJob::finish() {
    over_ = true;
    deleteLater();
}

void TransferContext::deliver(std::function<void()> onMain) const {
    MainQueue::post([link = link_, onMain = std::move(onMain)] {
        // The cast holds because onThread() is the only place that fills in a link's job, and it
        // stores a RemoteJob. A second delivery is stopped by the over() test in deliverNow().
        if (auto* job = static_cast<RemoteJob*>(link->job.data()))
            job->deliverNow(onMain);
    });
}

void TransferContext::report(std::function<void()> onMain) const {
    MainQueue::post([link = link_, onMain = std::move(onMain)] {
        if (link->job && !link->job->over())
            onMain();
    });
}

void TransferContext::onCancel(std::function<void()> abort) const { link_->abort = std::move(abort); }

// The source has to end up empty, since its destructor cancels whatever job it still points to.
FeedFetch::FeedFetch(FeedFetch&& other) noexcept : job_(std::move(other.job_)) { other.job_ = nullptr; }

FeedFetch& FeedFetch::operator=(FeedFetch&& other) noexcept {
    // Without this test, assigning a handle to itself would cancel the very job it should keep.
    // Assigning over a running fetch cancels that fetch first.
    if (this != &other) {
        cancel();
        job_ = std::move(other.job_);
        other.job_ = nullptr;
    }
    return *this;
}

FeedFetch::~FeedFetch() { cancel(); }

void FeedFetch::cancel() {
    if (job_ && !job_->over())
        job_->abandon();
    job_ = nullptr;
}

bool FeedFetch::active() const { return job_ && !job_->over(); }

FeedFetch FeedFetch::later(std::function<void()> work) {
    // No parent owns the job; it deletes itself through finish() or abandon(), and the handle only
    // watches it.
    auto* job = new LaterJob;
    job->runLater(std::move(work));
    return FeedFetch(job);
}

FeedFetch FeedFetch::onThread(TransferThread& thread,
                              std::function<void(QNetworkAccessManager&, const TransferContext&)> work) {
    auto link = std::make_shared<TransferContext::Link>();
    auto* job = new RemoteJob(thread.queue(), link);
    // Set before the work is queued, so whatever the work delivers finds its job.
    link->job = job;
    thread.run([context = TransferContext(link), work = std::move(work)](QNetworkAccessManager& manager) {
        work(manager, context);
    });
    return FeedFetch(job);
}

FeedFetch FeedFetch::getRaw(TransferThread& thread, const QUrl& url, TransferLimits limits,
                            std::function<std::function<void()>(FeedResult)> interpret) {
    // The address and limits are captured by value, as the work runs after the caller has
    // returned.
    return onThread(thread, [url, limits, interpret = std::move(interpret)](QNetworkAccessManager& manager,
                                                                             const TransferContext& context) {
        if (url.isLocalFile()) {
            const std::string path = url.toLocalFile().toStdString();
            const auto read = OwnFile::read(path, std::size_t(limits.maxBody));
            // Starts out as an answer without a status and is replaced if the read failed. A
            // missing file and one past the cap are singled out first, leaving the other errors to
            // become unreadable.
            FeedResult result = FeedAnswer{std::nullopt, QByteArray::fromStdString(read.bytes)};
            if (read.missing())
                result = FeedFailure{FeedFailure::Reason::fileMissing, 0, QString::fromStdString(path)};
            else if (read.error == EFBIG)
                result = FeedFailure{FeedFailure::Reason::tooLarge, limits.maxBody, QString::fromStdString(path)};
            else if (!read.ok())
                result = FeedFailure{FeedFailure::Reason::unreadable, 0,
                                     QString::fromStdString(path + ": " + read.reason(std::size_t(limits.maxBody)))};
            // interpret runs here, on the transfer thread; only the closure it returns crosses to
            // the main thread.
            return context.deliver(interpret(std::move(result)));
        }
        Transfer::Handlers handlers;
        handlers.done = [context, interpret](FeedResult result) {
            // Clears the abort first, so a cancel that arrives before the delivery has run does
            // not reach for a finished transfer.
            context.onCancel({});
            context.deliver(interpret(std::move(result)));
        };
        const QPointer<Transfer> transfer = Transfer::start(manager, url, limits, std::move(handlers));
        // Checked now because there may be no transfer to abort, and again inside the closure
        // because the transfer may be gone when a cancel comes.
        if (transfer)
            context.onCancel([transfer] {
                if (transfer)
                    transfer->abort();
            });
    });
}

} // namespace zorvik
