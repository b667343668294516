#include "telemetry/TelemetrySender.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zorvik {

NetworkTelemetrySender::NetworkTelemetrySender(QObject* parent) : QObject(parent) {}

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
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager_->post(request, json);
    ++inFlight_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool retryable = status.isValid() ? status.toInt() >= 500 : reply->error() != QNetworkReply::NoError;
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
