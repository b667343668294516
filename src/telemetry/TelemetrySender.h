#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zorvik {

// Posts JSON bodies for the telemetry client. Main thread: requests start
// at once and answer on the main thread; nothing waits on the network
// except waitForReplies, which the quit path uses.
class TelemetrySender {
public:
    // Called once per post with whether another try could help: the
    // request failed in transport or the server answered 500 or above.
    using Done = std::function<void(bool retryable)>;

    virtual ~TelemetrySender() = default;
    virtual void post(const QUrl& url, const QByteArray& json, Done done) = 0;
    // Requests started and not yet answered.
    virtual std::size_t inFlight() const = 0;
    // Runs a local event loop until every started request is answered or
    // `limit` passes.
    virtual void waitForReplies(std::chrono::milliseconds limit) = 0;
};

// Over HTTP with one network access manager: "application/json", redirects
// not followed. Only the status of an answer counts: its body is read and
// dropped as it arrives, and a body past `maxReply` or an exchange past
// `deadline` (a server that never stops sending, or sends a byte at a
// time) is cut off, the status kept when it had come.
class NetworkTelemetrySender final : public QObject, public TelemetrySender {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxReply = 16 * 1024;
        std::chrono::milliseconds deadline{10000};
    };

    explicit NetworkTelemetrySender(QObject* parent = nullptr) : NetworkTelemetrySender(Limits{}, parent) {}
    explicit NetworkTelemetrySender(Limits limits, QObject* parent = nullptr);
    ~NetworkTelemetrySender() override;

    void post(const QUrl& url, const QByteArray& json, Done done) override;
    std::size_t inFlight() const override { return inFlight_; }
    void waitForReplies(std::chrono::milliseconds limit) override;

signals:
    void allAnswered();

private:
    // Made with the first post: making one looks through the network
    // plug-ins, which start-up does not wait for.
    std::unique_ptr<QNetworkAccessManager> manager_;
    Limits limits_;
    std::size_t inFlight_ = 0;
};

} // namespace zorvik
