#include "update/FeedRequest.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace zorvik {
namespace {

// One GET, or a piece of work for a later turn.
class FeedJob : public FetchJob {
public:
    void abandon() override {
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
        }
        FetchJob::abandon();
    }

    void runLater(std::function<void()> work) {
        QTimer::singleShot(0, this, [this, work = std::move(work)] {
            if (over())
                return;
            finish();
            work();
        });
    }

    void watch(QNetworkReply* reply, std::function<void(FeedResult)> done) {
        reply_ = reply;
        connect(reply, &QNetworkReply::finished, this, [this, done = std::move(done)] {
            if (over() || !reply_)
                return;
            QNetworkReply* reply = reply_;
            reply_ = nullptr;
            reply->deleteLater();
            finish();
            done(result(*reply));
        });
    }

private:
    // An answer whenever the server sent a status line and the exchange
    // completed; anything else failed in transport.
    static FeedResult result(QNetworkReply& reply) {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply.error();
        // Qt reports HTTP error statuses as content and server errors; the
        // status itself says what happened.
        const bool statusError =
            (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
            (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
        if (status.isValid() && (error == QNetworkReply::NoError || statusError))
            return FeedAnswer{status.toInt(), reply.readAll()};
        return FeedFailure{false, reply.errorString()};
    }

    QPointer<QNetworkReply> reply_;
};

} // namespace

void FetchJob::abandon() {
    over_ = true;
    deleteLater();
}

void FetchJob::finish() {
    over_ = true;
    deleteLater();
}

FeedFetch::FeedFetch(FeedFetch&& other) noexcept : job_(std::move(other.job_)) { other.job_ = nullptr; }

FeedFetch& FeedFetch::operator=(FeedFetch&& other) noexcept {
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
    auto* job = new FeedJob;
    job->runLater(std::move(work));
    return FeedFetch(job);
}

FeedFetch FeedFetch::get(QNetworkAccessManager& manager, const QUrl& url, std::chrono::milliseconds timeout,
                         std::function<void(FeedResult)> done) {
    if (url.isLocalFile()) {
        return later([path = url.toLocalFile(), done = std::move(done)] {
            QFile file(path);
            if (!file.exists())
                return done(FeedFailure{true, "The file " + path + " does not exist."});
            if (!file.open(QIODevice::ReadOnly))
                return done(FeedFailure{false, file.errorString()});
            done(FeedAnswer{std::nullopt, file.readAll()});
        });
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(int(timeout.count()));
    auto* job = new FeedJob;
    job->watch(manager.get(request), std::move(done));
    return FeedFetch(job);
}

} // namespace zorvik
