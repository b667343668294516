#pragma once

#include <QObject>

#include <chrono>
#include <optional>
#include <string>

namespace zorvik {

// What the telemetry client reads from the user's settings, anew at every
// gate: the switch, whether onboarding has ended, and the day's anonymous
// install id. The settings object implements it; the client holds it
// weakly. Main thread.
class TelemetrySettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool telemetryEnabled() const = 0;
    virtual bool onboardingSeen() const = 0;
    // Today's id (by the UTC day of `now`), made when the day has none;
    // none while telemetry is off.
    virtual std::optional<std::string> telemetryInstallIDForToday(std::chrono::system_clock::time_point now) = 0;

signals:
    // The user switched telemetry off: unsent events are to be forgotten.
    void reportingSwitchedOff();
};

} // namespace zorvik
