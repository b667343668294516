/*
 * Runs one HTTP GET on Qt's network manager and turns what happens into one result: a status with
 * its body, or a failure with a reason. Signals of the reply and two timers drive it, and each
 * path to a result ends in conclude(), which lets the reply go before it reports. concluded_ is
 * the shared guard: once it is set, late signals are ignored. The object must be made by start(),
 * since begin() relies on the manager being its parent, and it deletes itself through the event
 * loop.
 */
#include "update/Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>

namespace zorvik {
namespace {

// What Qt's own read buffer may hold: the transfer drains it as it fills,
// so a body never piles up behind the cap.
constexpr qint64 kReadBuffer = 256 * 1024;
constexpr qint64 kPiece = 64 * 1024;

// Qt reports an HTTP error status as a content or server error: the status
// itself says what happened.
bool statusError(QNetworkReply::NetworkError error) {
    // Both tests are ranges over Qt's enumerators: the first covers the errors for 4xx statuses,
    // the second those for 5xx.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

std::int64_t wholeSeconds(std::chrono::milliseconds d) {
    // Rounded down but at least 1, so that a message never says 0 s: 2500 ms gives 2, 400 ms gives
    // 1.
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

} // namespace

QPointer<Transfer> Transfer::start(QNetworkAccessManager& manager, const QUrl& url, TransferLimits limits,
                                   Handlers handlers) {
    auto* transfer = new Transfer(manager, limits, std::move(handlers));
    transfer->begin(url);
    return transfer;
}

Transfer::Transfer(QNetworkAccessManager& manager, TransferLimits limits, Handlers handlers)
    : QObject(&manager), limits_(limits), handlers_(std::move(handlers)) {}

void Transfer::begin(const QUrl& url) {
    url_ = url;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    auto* manager = static_cast<QNetworkAccessManager*>(parent());
    reply_ = manager->get(request);
    reply_->setReadBufferSize(kReadBuffer);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { headersArrived(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { bodyArrived(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { ended(); });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { fail(FeedFailure::Reason::timedOut, wholeSeconds(limits_.deadline)); });
    deadline_.start(limits_.deadline);
    // An idle limit of zero means none: the timer then stays inactive, and bodyArrived() does not
    // restart it.
    if (limits_.idle.count() > 0) {
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this,
                [this] { fail(FeedFailure::Reason::stalled, wholeSeconds(limits_.idle)); });
        idle_.start(limits_.idle);
    }
}

bool Transfer::statusOutsideSuccess() const {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 400;
}

void Transfer::headersArrived() {
    if (concluded_ || !reply_)
        return;
    // An error status says all there is to say; its body is not read.
    if (statusOutsideSuccess())
        return conclude(FeedAnswer{reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), {}});
    // A declared length past the cap fails without waiting for the body. bodyArrived() counts the
    // bytes in any case, since the header may be absent or wrong.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.maxBody)
        fail(FeedFailure::Reason::tooLarge, limits_.maxBody);
}

void Transfer::bodyArrived() {
    if (concluded_ || !reply_)
        return;
    if (idle_.isActive())
        idle_.start(limits_.idle);
    while (!concluded_ && reply_->bytesAvailable() > 0) {
        const QByteArray piece = reply_->read(std::min(reply_->bytesAvailable(), kPiece));
        if (piece.isEmpty())
            break;
        // Counted before it is handed on, so the piece that crosses the cap reaches neither the
        // sink nor body_: with a cap of 100000, a first piece of 65536 passes, and a second of
        // 34465 makes 100001 and fails.
        received_ += piece.size();
        if (received_ > limits_.maxBody)
            return fail(FeedFailure::Reason::tooLarge, limits_.maxBody);
        if (handlers_.sink) {
            if (!handlers_.sink(piece.constData(), piece.size()))
                return fail(FeedFailure::Reason::notWritten);
        } else {
            body_.append(piece);
        }
    }
    if (!concluded_ && handlers_.progress) {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        handlers_.progress(received_, length.isValid() ? length.toLongLong() : -1);
    }
}

void Transfer::ended() {
    if (concluded_ || !reply_)
        return;
    // Bytes may still wait unread when the reply finishes. Draining them can itself end the
    // transfer, at the cap or at a refusing sink, hence the second test of concluded_.
    bodyArrived();
    if (concluded_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply_->error();
    // A status alone is not enough: a connection lost in the middle of a 200 leaves a valid status
    // and a network error, and must fail rather than pass a cut body off as whole.
    if (status.isValid() && (error == QNetworkReply::NoError || statusError(error))) {
        const int code = status.toInt();
        return conclude(FeedAnswer{code, code >= 200 && code <= 299 ? body_ : QByteArray()});
    }
    const auto reason = classify(error);
    fail(reason, reason == FeedFailure::Reason::timedOut ? wholeSeconds(limits_.deadline) : 0);
}

void Transfer::fail(FeedFailure::Reason reason, std::int64_t limit) {
    QString detail = url_.toDisplayString();
    if (reason == FeedFailure::Reason::tooLarge)
        detail += ": more than " + QString::number(limit) + " bytes";
    else if (reason == FeedFailure::Reason::timedOut || reason == FeedFailure::Reason::stalled)
        detail += ": " + QString::number(limit) + " s passed";
    else if (reply_)
        detail += ": " + reply_->errorString();
    // The detail is put together before this call, which clears reply_ and with it the way to the
    // error text.
    conclude(FeedFailure{reason, limit, detail});
}

void Transfer::conclude(FeedResult result) {
    // abort() comes first, so the transfer is already over when `done` runs, and an abort() from
    // inside it does nothing. It empties body_, but `result` has its own hold on the bytes.
    abort();
    if (handlers_.done)
        handlers_.done(std::move(result));
}

void Transfer::abort() {
    if (concluded_)
        return;
    concluded_ = true;
    deadline_.stop();
    idle_.stop();
    // The reply is let go rather than aborted: going, it closes its
    // connection all the same, and an error Qt has already queued for it
    // (the HTTP status that made the transfer end, say) is then its only
    // one, where an abort would add a second that Qt warns about.
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->deleteLater();
    }
    body_.clear();
    deleteLater();
}

FeedFailure::Reason Transfer::classify(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    using R = FeedFailure::Reason;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return R::noConnection;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return R::connectionLost;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return R::timedOut;
    case E::SslHandshakeFailedError:
        return R::insecure;
    default:
        return R::unreadable;
    }
}

} // namespace zorvik
