#pragma once

#include "update/FeedRequest.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QNetworkAccessManager;

namespace zorvik {

// One GET on the transfer thread, within its limits. The body goes to
// `sink` piece by piece as it arrives (kept in memory when there is no
// sink); the transfer stops at the first byte past `maxBody`, at a
// declared length past it, at the deadline, after the idle time without a
// byte, and as soon as the status is known to be outside 200…299 (the
// answer then carries the status alone). Thread: the transfer thread only.
// Ownership: a child of the manager; it deletes itself once it reported or
// was aborted.
class Transfer : public QObject {
public:
    struct Handlers {
        // Takes each piece; false stops the transfer as `notWritten`.
        std::function<bool(const char* data, qint64 size)> sink;
        // Bytes so far and the declared length (-1 when unknown).
        std::function<void(qint64 received, qint64 total)> progress;
        // The result, exactly once unless the transfer is aborted first.
        std::function<void(FeedResult)> done;
    };

    static QPointer<Transfer> start(QNetworkAccessManager& manager, const QUrl& url, TransferLimits limits,
                                    Handlers handlers);
    // Stops the transfer; nothing is reported.
    void abort();

private:
    Transfer(QNetworkAccessManager& manager, TransferLimits limits, Handlers handlers);
    void begin(const QUrl& url);
    void headersArrived();
    void bodyArrived();
    void ended();
    // Ends the transfer with `result`, the reply aborted if still open.
    void conclude(FeedResult result);
    void fail(FeedFailure::Reason reason, std::int64_t limit = 0);
    static FeedFailure::Reason classify(QNetworkReply::NetworkError error);
    bool statusOutsideSuccess() const;

    TransferLimits limits_;
    Handlers handlers_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QTimer idle_;
    QByteArray body_;
    qint64 received_ = 0;
    QUrl url_;
    bool concluded_ = false;
};

} // namespace zorvik
