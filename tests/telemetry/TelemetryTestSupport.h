#pragma once

#include "telemetry/TelemetrySettings.h"

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>

namespace zorvik::test {

// Settings as the telemetry client reads them; the id is renewed per UTC
// day.
class FakeSettings : public TelemetrySettings {
public:
    bool enabled = true;
    bool seen = true;

    bool telemetryEnabled() const override { return enabled; }
    bool onboardingSeen() const override { return seen; }
    std::optional<std::string> telemetryInstallIDForToday(std::chrono::system_clock::time_point now) override {
        if (!enabled)
            return std::nullopt;
        const auto day = std::chrono::floor<std::chrono::days>(now);
        if (day != day_ || id_.empty()) {
            day_ = day;
            id_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        }
        return id_;
    }

private:
    std::chrono::sys_days day_{};
    std::string id_;
};

} // namespace zorvik::test
