#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace zorvik {

// One usage event: its name ("session_spawned", "feature_used", …), an
// optional tag (the feature, the end reason, the setting) and its fields.
struct TelemetryEvent {
    std::string name;
    std::string tag;
    std::vector<std::pair<std::string, std::string>> fields;

    bool operator==(const TelemetryEvent&) const = default;
};

// The count class of a number of things: "none", "one", "twoToThree",
// "fourToSix", "sevenToTwelve", "thirteenPlus".
std::string bucket(std::int64_t count);
// The class of a lifetime in seconds: "underMinute", "underTenMinutes",
// "underHour", "underDay", "overDay".
std::string durationBucket(double seconds);

// The process-wide usage-event client: the opt-out test, the queue of
// recorded events and the switch-off hook. Sending is not built yet.
class Telemetry : public QObject {
    Q_OBJECT
public:
    static Telemetry& shared();

    // True when DO_NOT_TRACK or ZORVIK_NO_TELEMETRY (in that order) is,
    // trimmed and lower-cased, "1", "true" or "yes". Read once per process.
    static bool disabledByEnvironment();

    // The pure test behind disabledByEnvironment, for one value.
    static bool optOutValue(std::string_view value);

    // Queues the event for the next batch; nothing while reporting is
    // opted out. Never blocks, never fails. Main thread.
    void record(TelemetryEvent event);

    // Forgets every unsent event; nothing is sent. (The install id lives in
    // the settings, which renew it.) Safe from any thread (hops to the main one).
    void reportingSwitchedOff();

    // Events waiting for the next batch.
    std::size_t pendingCount() const { return pending_.size(); }
    const std::vector<TelemetryEvent>& pending() const { return pending_; }

private:
    Telemetry() = default;
    std::vector<TelemetryEvent> pending_;
};

} // namespace zorvik
