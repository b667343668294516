// UpdateInstaller::download: the image and its signature, streamed to
// disk on the transfer thread.
#include "update/UpdateInstaller.h"

#include "update/Transfer.h"
#include "catalog/PrivateFile.h"
#include "update/TransferThread.h"

#include <QFile>

#include <algorithm>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The image as it arrives: written to "<name>.part" and renamed over the
// name once whole, so no partial image ever carries the name. Unlike
// PrivateFile::write it does not flush the disk at the end: for tens of megabytes
// that takes a second on a busy disk, and the image is checked against its
// digest before any use anyway.
class PartFile {
public:
    explicit PartFile(const fs::path& destination)
        : destination_(destination), file_(QString::fromStdString(destination.string() + ".part")) {}
    ~PartFile() { cancelWriting(); }

    // Made anew: whatever stood at the name (a link too) goes first, so
    // nothing it leads to is written.
    bool open() {
        QFile::remove(file_.fileName());
        return file_.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    bool write(const char* data, qint64 size) { return file_.write(data, size) == size; }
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

using DownloadOutcome = UpdateInstaller::DownloadResult;

// Two GETs in turn on the transfer thread: the image into "download.dmg"
// (a file only once it arrived whole, within its cap), then its ".sig",
// which may be missing but never runs past its own cap. A child of the
// manager; deletes itself when it delivered or was cancelled.
class Download : public QObject {
public:
    Download(QNetworkAccessManager& manager, TransferContext context, fs::path destination, QUrl url,
             std::int64_t imageCap, UpdateLimits limits, std::function<void(double)> progress,
             std::function<void(DownloadOutcome)> done)
        : QObject(&manager), manager_(manager), context_(std::move(context)), destination_(std::move(destination)),
          url_(std::move(url)), imageCap_(imageCap), limits_(limits), progress_(std::move(progress)),
          done_(std::move(done)), file_(destination_) {}

    void start() {
        context_.onCancel([this] {
            if (transfer_)
                transfer_->abort();
            file_.cancelWriting();
            deleteLater();
        });
        if (!file_.open())
            return deliver(UpdateError(UpdateError::StagingFailed{file_.errorString().toStdString()}));
        TransferLimits limits = limits_.image;
        limits.maxBody = imageCap_;
        transfer_ = Transfer::start(manager_, url_, limits,
                                    {.sink = [this](const char* data, qint64 size) { return file_.write(data, size); },
                                     .progress = [this](qint64 received, qint64 total) { reportProgress(received, total); },
                                     .done = [this](FeedResult result) { imageArrived(std::move(result)); }});
    }

private:
    void deliver(DownloadOutcome result) {
        context_.onCancel({});
        context_.deliver([result = std::move(result), done = done_]() mutable { done(std::move(result)); });
        deleteLater();
    }

    // At most one report per percent, so a fast download does not flood
    // the main thread.
    void reportProgress(qint64 received, qint64 total) {
        if (total <= 0 || !progress_)
            return;
        const double fraction = std::clamp(double(received) / double(total), 0.0, 1.0);
        const int percent = int(fraction * 100);
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        context_.report([progress = progress_, fraction] { progress(fraction); });
    }

    void imageArrived(FeedResult result) {
        transfer_ = nullptr;
        if (auto* failure = std::get_if<FeedFailure>(&result)) {
            file_.cancelWriting();
            return deliver(std::move(*failure));
        }
        const auto& answer = std::get<FeedAnswer>(result);
        const int status = answer.httpStatus.value_or(200);
        if (status < 200 || status > 299) {
            file_.cancelWriting();
            QFile::remove(QString::fromStdString(destination_.string()));
            return deliver(UpdateError(UpdateError::DownloadFailed{status}));
        }
        if (!file_.commit())
            return deliver(UpdateError(UpdateError::StagingFailed{file_.errorString().toStdString()}));
        fetchSignature();
    }

    // The image is judged by its signature later; a signature the server
    // does not have simply is not there.
    void fetchSignature() {
        const QString sigPath = QString::fromStdString(destination_.string()) + ".sig";
        QFile::remove(sigPath);
        QUrl sigUrl = url_;
        sigUrl.setPath(url_.path() + ".sig");
        Transfer::Handlers handlers;
        handlers.done = [this, sigPath](FeedResult result) { signatureArrived(sigPath, result); };
        transfer_ = Transfer::start(manager_, sigUrl, limits_.signature, std::move(handlers));
    }

    void signatureArrived(const QString& sigPath, const FeedResult& result) {
        transfer_ = nullptr;
        if (const auto* failure = std::get_if<FeedFailure>(&result)) {
            QFile::remove(QString::fromStdString(destination_.string()));
            if (failure->reason == FeedFailure::Reason::tooLarge)
                return deliver(UpdateError(UpdateError::NotNotarized{
                    "Its signature file is larger than " + std::to_string(failure->limit / 1024) +
                    " KB, so it was not read."}));
            return deliver(*failure);
        }
        const auto& answer = std::get<FeedAnswer>(result);
        if (answer.httpStatus.value_or(200) >= 200 && answer.httpStatus.value_or(200) <= 299) {
            try {
                PrivateFile::write(std::string_view(answer.body.constData(), std::size_t(answer.body.size())),
                                   sigPath.toStdString(), PrivateFile::Mode::ordinary());
            } catch (const PrivateFileError&) {
            }
        }
        deliver(destination_);
    }

    QNetworkAccessManager& manager_;
    TransferContext context_;
    fs::path destination_;
    QUrl url_;
    std::int64_t imageCap_;
    UpdateLimits limits_;
    std::function<void(double)> progress_;
    std::function<void(DownloadOutcome)> done_;
    PartFile file_;
    QPointer<Transfer> transfer_;
    int lastPercent_ = -1;
};

} // namespace

FeedFetch UpdateInstaller::download(TransferThread& thread, const Appcast::Release& release,
                                    std::function<void(double)> progress, std::function<void(DownloadResult)> done,
                                    UpdateLimits limits) const {
    std::error_code ec;
    fs::create_directories(options_.updatesFolder, ec);
    const fs::path destination = options_.updatesFolder / "download.dmg";
    const std::int64_t cap = limits.imageCap(release.size);
    return FeedFetch::onThread(thread, [destination, url = release.url, cap, limits, progress = std::move(progress),
                                        done = std::move(done)](QNetworkAccessManager& manager,
                                                                const TransferContext& context) {
        (new Download(manager, context, destination, url, cap, limits, progress, done))->start();
    });
}

} // namespace zorvik
