#pragma once

#include "telemetry/TelemetryEnvironment.h"
#include "telemetry/TelemetryEvent.h"
#include "telemetry/TelemetryQueue.h"
#include "telemetry/TelemetrySender.h"
#include "telemetry/TelemetrySettings.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvik {

// The usage-telemetry client. Components hand it typed events; it keeps
// them in a small queue under the day's anonymous install id and posts
// them as one batch to "<endpoint>/e" once a minute, when the queue fills,
// and when asked (end of onboarding, quit). Three switches hold it back:
// the environment's opt-out (for the client's whole life), the user's
// telemetry setting, and onboarding, before whose end nothing leaves.
// Failures are silent and a posted batch is never retried.
// Main thread: made there, used there; only reportingSwitchedOff may be
// called from elsewhere.
class Telemetry : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    struct Parts {
        TelemetryEnvironment environment;
        std::shared_ptr<const Scheduler> clock; // empty: the system clock
        std::unique_ptr<TelemetrySender> sender; // empty: over the network
        // The waits before each further try of sendNow.
        std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(30), std::chrono::seconds(300)};
        std::chrono::milliseconds flushInterval{std::chrono::seconds(60)};
    };

    explicit Telemetry(Parts parts, QObject* parent = nullptr);
    ~Telemetry() override;

    // The process's client, made from its environment on first use (on the
    // main thread) and never released.
    static Telemetry& shared();
    // The process environment's opt-out, read once.
    static bool disabledByEnvironment();

    // Takes the settings (held weakly: gone settings switch everything
    // off) and (re)starts the flush timer.
    void configure(TelemetrySettings* settings);
    // No timed flush until the next configure (a process that handed its
    // sessions to a new version).
    void stopFlushTimer();

    // Queues one event when recording is allowed; a full queue is flushed.
    void record(const TelemetryEvent& event);
    // Sends the queue as one batch, keeps it while onboarding has not
    // ended, or drops it when it may not or cannot be sent (switched off,
    // recorded under an earlier day's id).
    void flush();
    // Sends one event at once to `path`, outside the queue, tried again
    // after each retry delay while the answer is a transport failure or
    // a status of 500 or more. Nothing when transmitting is not allowed.
    void sendNow(const TelemetryEvent& event, std::string_view path);
    // One POST of `body` to `path` under the endpoint, without retries.
    void post(std::string_view path, const nlohmann::json& body);

    // Recording allowed and onboarding ended.
    bool mayTransmit() const;
    // The class of the time since the client was made.
    DurationBucket uptime() const;
    // The number of live sessions; 0 until the application installs its own.
    std::int64_t sessionCount() const;
    void setSessionCount(std::function<std::int64_t()> count);

    // Forgets every queued event and the id they were recorded under.
    // From another thread it does so on the main thread, later.
    void reportingSwitchedOff();

    // The quit path: lets the requests already started finish, at most
    // for `limit`, in a local event loop.
    void waitForReplies(std::chrono::milliseconds limit);

    // No request is waiting for its answer or for its next try.
    bool idle() const;
    std::size_t queuedCount() const { return queue_.events.size(); }

private:
    bool mayRecord() const;
    Clock::time_point now() const;
    // The body of "/e" and of sendNow: the events under one id, with the
    // version, system and architecture.
    nlohmann::json batch(const std::string& installID, std::vector<nlohmann::json> events) const;
    void deliver(QUrl url, QByteArray body, std::size_t attempt);
    std::optional<QUrl> address(std::string_view path) const;

    TelemetryEnvironment env_;
    std::shared_ptr<const Scheduler> clock_;
    std::vector<std::chrono::milliseconds> retryDelays_;
    std::chrono::milliseconds flushInterval_;
    QPointer<TelemetrySettings> settings_;
    QMetaObject::Connection switchedOff_;
    TelemetryQueue queue_;
    QTimer flushTimer_;
    Clock::time_point launchedAt_;
    std::function<std::int64_t()> sessionCount_;
    std::size_t retriesWaiting_ = 0;
    // Last: it goes first, before anything its answers could reach.
    std::unique_ptr<TelemetrySender> sender_;
};

} // namespace zorvik
