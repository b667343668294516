#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QNetworkAccessManager;

namespace zorvik {

class TransferThread;

// How much and how long one transfer may take. Every body the updater
// reads has a cap of its kind (see the README): the transfer stops at the
// first byte past it, and a declared length past it stops it before the
// body is read.
struct TransferLimits {
    std::int64_t maxBody = 0;
    // The whole exchange, from the request to the last byte, redirects
    // included.
    std::chrono::milliseconds deadline{0};
    // Zero: none; else this long without a byte also stops it.
    std::chrono::milliseconds idle{0};
};

// What one fetch gave: an answer (an HTTP status and body, or a local
// file's bytes with no status) or a failure to get one. An answer whose
// status is outside 200…299 carries no body.
struct FeedAnswer {
    std::optional<int> httpStatus; // none for a local file
    QByteArray body;
};
struct FeedFailure {
    enum class Reason {
        fileMissing,    // a file: address naming nothing
        timedOut,       // the deadline passed
        stalled,        // nothing arrived for the idle time
        noConnection,   // no connection could be made (refused, no such host, no network)
        connectionLost, // the server closed the connection before it finished
        insecure,       // the secure connection could not be set up or trusted
        tooLarge,       // the body went past its cap
        notWritten,     // the body could not be written where it goes
        unreadable,     // anything else: an answer that is not HTTP Zorvik reads
    };
    // Whose failure a sentence names.
    enum class Subject { feed, download };

    Reason reason = Reason::unreadable;
    // The limit that was met: seconds for timedOut and stalled, bytes for
    // tooLarge.
    std::int64_t limit = 0;
    // The transport's own words and the address, for the log only.
    QString detail;

    // A sentence of our own saying what happened, never the transport's.
    std::string sentence(Subject subject) const;
};
using FeedResult = std::variant<FeedAnswer, FeedFailure>;

// One transfer in flight, on the main thread. Once it delivered or was
// abandoned it is over and deletes itself on a later turn; an abandoned
// job delivers nothing, even from inside a delivery.
class FetchJob : public QObject {
public:
    bool over() const { return over_; }
    // Stops the transfer; nothing more is delivered.
    virtual void abandon();

protected:
    // Marks the job over (before its result is handed out).
    void finish();

private:
    bool over_ = false;
};

// The transfer thread's side of one fetch: hands one closure back to the
// main thread and learns of a cancellation. A cheap handle, copied freely
// on the transfer thread.
class TransferContext {
public:
    struct Link;
    explicit TransferContext(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    // Runs `onMain` on the main thread on a later turn, unless the fetch
    // was cancelled or already delivered by then; the fetch is then over.
    // Any thread.
    void deliver(std::function<void()> onMain) const;
    // Runs `onMain` there too, but leaves the fetch going (a progress
    // report).
    void report(std::function<void()> onMain) const;
    // `abort` runs on the transfer thread when the fetch is cancelled;
    // set on the transfer thread, replaced by each call, cleared by an
    // empty one.
    void onCancel(std::function<void()> abort) const;

private:
    std::shared_ptr<Link> link_;
};

// A started fetch. Its result arrives on the main thread, on a later turn,
// exactly once, unless it is cancelled first; dropping the handle cancels
// it. Move-only; main thread.
class FeedFetch {
public:
    FeedFetch() = default;
    FeedFetch(FeedFetch&& other) noexcept;
    FeedFetch& operator=(FeedFetch&& other) noexcept;
    FeedFetch(const FeedFetch&) = delete;
    FeedFetch& operator=(const FeedFetch&) = delete;
    ~FeedFetch();

    // Nothing more arrives; an open request is aborted.
    void cancel();
    // Started, not yet delivered nor cancelled.
    bool active() const;

    // Runs `work` on the next main-queue turn, unless cancelled first.
    static FeedFetch later(std::function<void()> work);
    // Runs `work` on `thread` with its network access manager; what `work`
    // delivers through its context reaches the main thread.
    static FeedFetch onThread(TransferThread& thread,
                              std::function<void(QNetworkAccessManager&, const TransferContext&)> work);

    // One GET of `url` on `thread`: always from the network ("Cache-Control:
    // no-cache"), within `limits`; a file: address is read from disk there
    // instead (a regular file of this user, within the same cap). The body
    // is read there and `interpret` turns the result into what `done` gets
    // on the main thread, so a large or slow body never holds the main
    // thread.
    template <class R>
    static FeedFetch get(TransferThread& thread, const QUrl& url, TransferLimits limits,
                         std::function<R(FeedResult)> interpret, std::function<void(R)> done) {
        return getRaw(thread, url, limits,
                      [interpret = std::move(interpret), done = std::move(done)](FeedResult result) {
                          auto value = std::make_shared<R>(interpret(std::move(result)));
                          return std::function<void()>([done, value] { done(std::move(*value)); });
                      });
    }

    // Takes charge of a job of another kind.
    explicit FeedFetch(FetchJob* job) : job_(job) {}

private:
    // `interpret` runs on the transfer thread and gives the closure the
    // main thread runs.
    static FeedFetch getRaw(TransferThread& thread, const QUrl& url, TransferLimits limits,
                            std::function<std::function<void()>(FeedResult)> interpret);

    QPointer<FetchJob> job_;
};

} // namespace zorvik
