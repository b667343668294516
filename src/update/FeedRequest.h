#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace zorvik {

// What one fetch of a feed document gave: an answer (an HTTP status and
// body, or a local file's bytes with no status) or a failure to get one.
struct FeedAnswer {
    std::optional<int> httpStatus; // none for a local file
    QByteArray body;
};
struct FeedFailure {
    bool fileMissing = false;   // a file: address naming nothing
    QString message;            // as the network layer words it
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
    // One GET of `url`: always from the network ("Cache-Control:
    // no-cache"), given up after `timeout` without progress. A file:
    // address is read from disk instead.
    static FeedFetch get(QNetworkAccessManager& manager, const QUrl& url, std::chrono::milliseconds timeout,
                         std::function<void(FeedResult)> done);
    // Takes charge of a job of another kind.
    explicit FeedFetch(FetchJob* job) : job_(job) {}

private:
    QPointer<FetchJob> job_;
};

} // namespace zorvik
