#include "telemetry/TelemetrySender.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zorvik {

NetworkTelemetrySender::NetworkTelemetrySender(Limits limits, QObject* parent) : QObject(parent), limits_(limits) {}

// Requests still open are aborted with the manager; their answers must not
// reach a client that is going away.
NetworkTelemetrySender::~NetworkTelemetrySender() {
    if (manager_)
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>())
            reply->disconnect(this);
}

void NetworkTelemetrySender::post(const QUrl& url, const QByteArray& json, Done done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager_->post(request, json);
    reply->setReadBufferSize(limits_.maxReply);
    ++inFlight_;
    // The body is dropped as it comes; past the cap, or at the deadline,
    // the exchange is cut off and ends as an aborted one.
    auto received = std::make_shared<qint64>(0);
    // The status as it came with the headers: a reply cut off later keeps it.
    auto status = std::make_shared<QVariant>();
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, status] {
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, received] {
        while (reply->bytesAvailable() > 0) {
            const qint64 dropped = reply->skip(reply->bytesAvailable());
            if (dropped <= 0)
                break;
            *received += dropped;
        }
        if (*received > limits_.maxReply)
            reply->abort();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(limits_.deadline);
    connect(reply, &QNetworkReply::finished, this, [this, reply, status, done = std::move(done)] {
        if (const QVariant now = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); now.isValid())
            *status = now;
        const bool retryable = status->isValid() ? status->toInt() >= 500 : reply->error() != QNetworkReply::NoError;
        reply->disconnect(this);
        reply->deleteLater();
        --inFlight_;
        if (done)
            done(retryable);
        if (inFlight_ == 0)
            emit allAnswered();
    });
}

void NetworkTelemetrySender::waitForReplies(std::chrono::milliseconds limit) {
    if (inFlight_ == 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    connect(this, &NetworkTelemetrySender::allAnswered, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zorvik
