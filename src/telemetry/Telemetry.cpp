/*
 * Collects usage events and sends them in batches, or singly at once. record fills queue_ under
 * the day's install id, and flush, run by the timer or a full queue, empties it through post.
 * sendNow bypasses the queue and goes through deliver, which schedules its own further tries.
 * configure has to come first, because without settings nothing is recorded. post does not check
 * consent itself, so its callers do.
 */
#include "telemetry/Telemetry.h"

#include "platform/MainQueue.h"

#include <nlohmann/json.hpp>

namespace zorvik {

Telemetry::Telemetry(Parts parts, QObject* parent)
    : QObject(parent),
      env_(std::move(parts.environment)),
      clock_(std::move(parts.clock)),
      retryDelays_(std::move(parts.retryDelays)),
      flushInterval_(parts.flushInterval),
      sender_(std::move(parts.sender)) {
    if (!clock_)
        clock_ = Scheduler::eventLoop();
    if (!sender_)
        sender_ = std::make_unique<NetworkTelemetrySender>();
    // Must follow the clock default above, since now() dereferences clock_.
    launchedAt_ = now();
    flushTimer_.setInterval(flushInterval_);
    connect(&flushTimer_, &QTimer::timeout, this, &Telemetry::flush);
}

Telemetry::~Telemetry() = default;

Telemetry& Telemetry::shared() {
    static Telemetry* instance = [] {
        Parts parts;
        parts.environment = TelemetryEnvironment::process();
        return new Telemetry(std::move(parts));
    }();
    return *instance;
}

bool Telemetry::disabledByEnvironment() { return TelemetryEnvironment::process().optedOut; }

Telemetry::Clock::time_point Telemetry::now() const { return clock_->now(); }

void Telemetry::configure(TelemetrySettings* settings) {
    // Drops the link to the previous settings first; otherwise switching those off would still
    // clear the queue after a second configure.
    disconnect(switchedOff_);
    settings_ = settings;
    if (settings)
        switchedOff_ = connect(settings, &TelemetrySettings::reportingSwitchedOff, this,
                               &Telemetry::reportingSwitchedOff);
    flushTimer_.start();
}

void Telemetry::stopFlushTimer() { flushTimer_.stop(); }

// The order matters: settings_ turns null when the settings object is destroyed, so it is tested
// before use. mayTransmit, record and flush dereference settings_ only after this has returned
// true.
bool Telemetry::mayRecord() const { return !env_.optedOut && settings_ && settings_->telemetryEnabled(); }

bool Telemetry::mayTransmit() const { return mayRecord() && settings_->onboardingSeen(); }

void Telemetry::record(const TelemetryEvent& event) {
    if (!mayRecord())
        return;
    queue_.append(event.wire(), settings_->telemetryInstallIDForToday(now()));
    if (queue_.events.size() >= TelemetryQueue::capacity)
        flush();
}

void Telemetry::flush() {
    if (queue_.events.empty())
        return;
    const std::optional<std::string> today = mayRecord() ? settings_->telemetryInstallIDForToday(now()) : std::nullopt;
    if (!today) {
        queue_.clear();
        return;
    }
    if (!settings_->onboardingSeen())
        return; // kept for the flush that follows onboarding
    // Events recorded under an earlier day's id never travel under today's.
    const bool sameDay = queue_.installID == today;
    // The queue is emptied before anything is posted, and the events are not put back if the post
    // fails. When the day's id has changed they are dropped here.
    std::vector<nlohmann::json> events = std::move(queue_.events);
    queue_.clear();
    if (sameDay)
        post("/e", batch(*today, std::move(events)));
}

void Telemetry::sendNow(const TelemetryEvent& event, std::string_view path) {
    if (!mayTransmit())
        return;
    const auto today = settings_->telemetryInstallIDForToday(now());
    if (!today)
        return;
    const auto url = address(path);
    if (!url)
        return;
    QByteArray body;
    try {
        body = QByteArray::fromStdString(batch(*today, {event.wire()}).dump());
    } catch (const nlohmann::json::exception&) {
        return;
    }
    deliver(*url, std::move(body), 0);
}

void Telemetry::deliver(QUrl url, QByteArray body, std::size_t attempt) {
    sender_->post(url, body, [this, url, body, attempt](bool retryable) {
        // attempt counts from 0 and indexes the delays. With the default 30 and 300 seconds, tries
        // 0 and 1 can each be followed by another, and try 2 is the last, making three posts at
        // most.
        if (!retryable || attempt >= retryDelays_.size())
            return;
        // Counts the gap between a failed answer and the next try, when no request is in flight,
        // so that idle() does not report true too early. The timer has this client as its context,
        // so it does not fire after the client is gone.
        ++retriesWaiting_;
        QTimer::singleShot(retryDelays_[attempt], this, [this, url, body, attempt] {
            --retriesWaiting_;
            deliver(url, body, attempt + 1);
        });
    });
}

void Telemetry::post(std::string_view path, const nlohmann::json& body) {
    const auto url = address(path);
    if (!url)
        return;
    std::string json;
    try {
        json = body.dump();
    } catch (const nlohmann::json::exception&) {
        return; // text that is not UTF-8 has no JSON form: nothing is sent
    }
    sender_->post(*url, QByteArray::fromStdString(json), {});
}

std::optional<QUrl> Telemetry::address(std::string_view path) const {
    if (!env_.endpoint)
        return std::nullopt;
    QUrl url = *env_.endpoint;
    QString base = url.path();
    // Slashes are trimmed on both sides so that exactly one joins them: "/api/" and "/e" give
    // "/api/e", and an empty base gives "/e".
    while (base.endsWith('/'))
        base.chop(1);
    QString tail = QString::fromUtf8(path.data(), qsizetype(path.size()));
    while (tail.startsWith('/'))
        tail.remove(0, 1);
    url.setPath(base + '/' + tail);
    return url;
}

nlohmann::json Telemetry::batch(const std::string& installID, std::vector<nlohmann::json> events) const {
    return {{"v", 1},
            {"install", installID},
            {"app", env_.appVersion},
            {"os", env_.osVersion},
            {"arch", env_.arch},
            {"events", std::move(events)}};
}

DurationBucket Telemetry::uptime() const {
    // This is wall-clock time: if the clock is set back the difference can be negative, which
    // falls in underMinute.
    return durationBucket(std::chrono::duration<double>(now() - launchedAt_).count());
}

std::int64_t Telemetry::sessionCount() const { return sessionCount_ ? sessionCount_() : 0; }

void Telemetry::setSessionCount(std::function<std::int64_t()> count) { sessionCount_ = std::move(count); }

void Telemetry::reportingSwitchedOff() {
    // The queue has no lock, so a call from another thread is posted to this object's own thread
    // and clears the queue there.
    if (!MainQueue::isMainThread()) {
        QMetaObject::invokeMethod(this, [this] { reportingSwitchedOff(); }, Qt::QueuedConnection);
        return;
    }
    queue_.clear();
}

void Telemetry::waitForReplies(std::chrono::milliseconds limit) { sender_->waitForReplies(limit); }

bool Telemetry::idle() const { return sender_->inFlight() == 0 && retriesWaiting_ == 0; }

} // namespace zorvik
