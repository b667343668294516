#include "telemetry/Telemetry.h"

#include "platform/MainQueue.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zorvik {

Telemetry& Telemetry::shared() {
    static Telemetry* instance = new Telemetry(); // lives as long as the process
    return *instance;
}

bool Telemetry::optOutValue(std::string_view value) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!value.empty() && isSpace(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isSpace(value.back()))
        value.remove_suffix(1);
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "1" || lower == "true" || lower == "yes";
}

bool Telemetry::disabledByEnvironment() {
    static const bool disabled = [] {
        for (const char* name : {"DO_NOT_TRACK", "ZORVIK_NO_TELEMETRY"}) {
            if (const char* v = std::getenv(name); v && optOutValue(v))
                return true;
        }
        return false;
    }();
    return disabled;
}

std::string bucket(std::int64_t count) {
    if (count < 1)
        return "none";
    if (count == 1)
        return "one";
    if (count <= 3)
        return "twoToThree";
    if (count <= 6)
        return "fourToSix";
    if (count <= 12)
        return "sevenToTwelve";
    return "thirteenPlus";
}

std::string durationBucket(double seconds) {
    if (seconds < 60)
        return "underMinute";
    if (seconds < 600)
        return "underTenMinutes";
    if (seconds < 3600)
        return "underHour";
    if (seconds < 86400)
        return "underDay";
    return "overDay";
}

void Telemetry::record(TelemetryEvent event) {
    if (disabledByEnvironment())
        return;
    // A client that never sends must not grow without end.
    if (pending_.size() >= 1000)
        pending_.erase(pending_.begin());
    pending_.push_back(std::move(event));
}

void Telemetry::reportingSwitchedOff() {
    if (!MainQueue::isMainThread()) {
        MainQueue::post([] { Telemetry::shared().reportingSwitchedOff(); });
        return;
    }
    pending_.clear();
}

} // namespace zorvik
