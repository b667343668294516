// UpdateInstaller::download: the image and its signature, streamed to
// disk on the main thread.
#include "update/UpdateInstaller.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Two GETs in turn: the image into "download.dmg" (a file only once it
// arrived whole), then its ".sig", which may be missing.
// The image as it arrives: written to "<name>.part" and renamed over the
// name once whole, so no partial image ever carries the name. Unlike a
// QSaveFile it does not flush the disk at the end: for tens of megabytes
// that takes a second on a busy disk, on the main thread, and the image is
// checked against its digest before any use anyway.
class PartFile {
public:
    explicit PartFile(const fs::path& destination)
        : destination_(destination), file_(QString::fromStdString(destination.string() + ".part")) {}
    ~PartFile() { cancelWriting(); }

    bool open(QIODevice::OpenMode mode) { return file_.open(mode | QIODevice::Truncate); }
    qint64 write(const QByteArray& bytes) { return file_.write(bytes); }
    QString errorString() const { return error_.isEmpty() ? file_.errorString() : error_; }
    void cancelWriting() {
        if (done_)
            return;
        done_ = true;
        file_.close();
        file_.remove();
    }
    bool commit() {
        done_ = true;
        const bool written = file_.flush() && file_.error() == QFileDevice::NoError;
        file_.close();
        std::error_code ec;
        if (written)
            fs::rename(destination_.string() + ".part", destination_, ec);
        if (!written || ec) {
            if (ec)
                error_ = QString::fromStdString(ec.message());
            QFile::remove(file_.fileName());
            return false;
        }
        return true;
    }

private:
    fs::path destination_;
    QFile file_;
    QString error_;
    bool done_ = false;
};

class DownloadJob : public FetchJob {
public:
    DownloadJob(QNetworkAccessManager& manager, fs::path destination, std::function<void(double)> progress,
                std::function<void(UpdateInstaller::DownloadResult)> done)
        : manager_(manager), destination_(std::move(destination)), progress_(std::move(progress)),
          done_(std::move(done)) {}

    void abandon() override {
        drop(reply_);
        if (file_)
            file_->cancelWriting();
        FetchJob::abandon();
    }

    void start(const QUrl& url) {
        url_ = url;
        file_ = std::make_unique<PartFile>(destination_);
        if (!file_->open(QIODevice::WriteOnly))
            return later(UpdateError(UpdateError::StagingFailed{file_->errorString().toStdString()}));
        reply_ = manager_.get(request(url));
        connect(reply_, &QNetworkReply::readyRead, this, [this] { file_->write(reply_->readAll()); });
        connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (total > 0 && progress_)
                progress_(std::clamp(double(received) / double(total), 0.0, 1.0));
        });
        connect(reply_, &QNetworkReply::finished, this, [this] { imageArrived(); });
    }

private:
    static QNetworkRequest request(const QUrl& url) {
        QNetworkRequest request(url);
        request.setTransferTimeout(120000);
        return request;
    }

    static void drop(QPointer<QNetworkReply>& reply) {
        if (!reply)
            return;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }

    void later(UpdateInstaller::DownloadResult result) {
        QMetaObject::invokeMethod(this, [this, result = std::move(result)] { deliver(result); }, Qt::QueuedConnection);
    }

    void deliver(UpdateInstaller::DownloadResult result) {
        if (over())
            return;
        finish();
        done_(std::move(result));
    }

    void imageArrived() {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            file_->cancelWriting();
            file_.reset();
            return deliver(FeedFailure{false, reply->errorString()});
        }
        if (status.toInt() < 200 || status.toInt() > 299) {
            file_->cancelWriting();
            file_.reset();
            QFile::remove(QString::fromStdString(destination_.string()));
            return deliver(UpdateError(UpdateError::DownloadFailed{status.toInt()}));
        }
        if (reply->error() != QNetworkReply::NoError) {
            file_->cancelWriting();
            file_.reset();
            return deliver(FeedFailure{false, reply->errorString()});
        }
        file_->write(reply->readAll());
        if (!file_->commit()) {
            const std::string why = file_->errorString().toStdString();
            file_.reset();
            return deliver(UpdateError(UpdateError::StagingFailed{why}));
        }
        file_.reset();
        fetchSignature();
    }

    // The image is judged by its signature later; a signature that cannot
    // be had simply is not there.
    void fetchSignature() {
        const QString sigPath = QString::fromStdString(destination_.string()) + ".sig";
        QFile::remove(sigPath);
        QUrl sigUrl = url_;
        sigUrl.setPath(url_.path() + ".sig");
        reply_ = manager_.get(request(sigUrl));
        connect(reply_, &QNetworkReply::finished, this, [this, sigPath] {
            QNetworkReply* reply = reply_;
            reply_ = nullptr;
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
                QSaveFile sig(sigPath);
                if (sig.open(QIODevice::WriteOnly)) {
                    sig.write(reply->readAll().left(4096));
                    sig.commit();
                }
            }
            deliver(destination_);
        });
    }

    QNetworkAccessManager& manager_;
    fs::path destination_;
    std::function<void(double)> progress_;
    std::function<void(UpdateInstaller::DownloadResult)> done_;
    QUrl url_;
    std::unique_ptr<PartFile> file_;
    QPointer<QNetworkReply> reply_;
};

} // namespace

FeedFetch UpdateInstaller::download(QNetworkAccessManager& manager, const Appcast::Release& release,
                                    std::function<void(double)> progress,
                                    std::function<void(DownloadResult)> done) const {
    std::error_code ec;
    fs::create_directories(options_.updatesFolder, ec);
    auto* job = new DownloadJob(manager, options_.updatesFolder / "download.dmg", std::move(progress), std::move(done));
    job->start(release.url);
    return FeedFetch(job);
}

} // namespace zorvik
