#pragma once

#include "update/FeedRequest.h"

#include "EventLoop.h"

#include <QTcpServer>
#include <QUrl>

#include <optional>
#include <string>

namespace zorvik::test {

// A loopback address nobody listens on: a port just bound and let go.
inline QUrl closedPortUrl(const std::string& path) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const auto port = probe.serverPort();
    probe.close();
    return QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(path)));
}

inline QUrl qurl(const std::string& text) { return QUrl(QString::fromStdString(text)); }

// Starts a fetch through `start(done)` and waits for its one result.
template <class Result, class Start>
std::optional<Result> await(Start start) {
    std::optional<Result> result;
    FeedFetch fetch = start([&](Result r) { result = std::move(r); });
    spinUntil([&] { return result.has_value(); });
    return result;
}

} // namespace zorvik::test
