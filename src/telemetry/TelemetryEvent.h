#pragma once

#include "telemetry/RollbackReason.h"
#include "telemetry/TelemetryClasses.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik {

// The value of one event field: a count, a flag, or one of the classes.
// On the wire a count is itself, a flag 1 or 0, a class its position.
using TelemetryValue = std::variant<std::int64_t, bool, Bucket, DurationBucket, TrialElapsed>;

// One usage event: one of sixteen kinds, each with its own values. Its
// wire name, tag and fields follow from the kind alone; nothing else about
// the user or the machine can ride along. A plain value, any thread.
class TelemetryEvent {
public:
    // The main window first shown, with the sessions the store holds then.
    struct AppLaunched {
        Bucket restored;
        bool operator==(const AppLaunched&) const = default;
    };
    struct AppQuit {
        DurationBucket uptime;
        Bucket sessions;
        bool operator==(const AppQuit&) const = default;
    };
    struct OnboardingFinished {
        std::int64_t page;
        bool installedHooks;
        bool operator==(const OnboardingFinished&) const = default;
    };
    struct OnboardingSkipped {
        std::int64_t page;
        bool operator==(const OnboardingSkipped&) const = default;
    };
    // The open sessions after one was added.
    struct SessionSpawned {
        Bucket open;
        bool operator==(const SessionSpawned&) const = default;
    };
    struct SessionEnded {
        SessionEndReason reason;
        DurationBucket lifetime;
        bool operator==(const SessionEnded&) const = default;
    };
    struct FeatureUsed {
        Feature feature;
        bool operator==(const FeatureUsed&) const = default;
    };
    struct SettingChanged {
        Setting setting;
        bool on;
        bool operator==(const SettingChanged&) const = default;
    };
    struct ClaudeIntegrationInstalled {
        bool succeeded;
        bool operator==(const ClaudeIntegrationInstalled&) const = default;
    };
    // 0 when the crash's diagnostic names no signal.
    struct CrashReported {
        std::int64_t signal;
        bool operator==(const CrashReported&) const = default;
    };
    struct UpdateStaged {
        bool succeeded;
        bool operator==(const UpdateStaged&) const = default;
    };
    struct UpdateInstalled {
        bool onRestart;
        bool operator==(const UpdateInstalled&) const = default;
    };
    // A live update rolled back to version toMajor.toMinor.toPatch.
    struct UpdateRolledBack {
        RollbackReason reason;
        std::int64_t toMajor;
        std::int64_t toMinor;
        std::int64_t toPatch;
        TrialElapsed elapsed;
        Bucket sessions;
        bool resumed;
        bool bundleRestored;
        bool operator==(const UpdateRolledBack&) const = default;
    };
    struct UpdateOffered {
        bool operator==(const UpdateOffered&) const = default;
    };
    struct UpdateSkipped {
        bool operator==(const UpdateSkipped&) const = default;
    };
    struct UpdateRolloutUnreadable {
        bool operator==(const UpdateRolloutUnreadable&) const = default;
    };

    using Kind = std::variant<AppLaunched, AppQuit, OnboardingFinished, OnboardingSkipped, SessionSpawned, SessionEnded,
                              FeatureUsed, SettingChanged, ClaudeIntegrationInstalled, CrashReported, UpdateStaged,
                              UpdateInstalled, UpdateRolledBack, UpdateOffered, UpdateSkipped, UpdateRolloutUnreadable>;
    using Fields = std::vector<std::pair<std::string_view, TelemetryValue>>;

    template <class K>
        requires std::is_constructible_v<Kind, K>
    TelemetryEvent(K kind) : kind_(std::move(kind)) {}

    const Kind& kind() const { return kind_; }
    // The wire name: "app_launched", "session_spawned", …
    std::string_view name() const;
    // The class, reason, feature or setting the event is about; none for
    // kinds without one.
    std::optional<std::string_view> tag() const;
    // Every field of the kind under its wire name, in a fixed order.
    Fields fields() const;

    // The object sent for this event: "n" the name, "t" the tag when there
    // is one, "d" the fields as numbers when there are any.
    nlohmann::json wire() const;

    bool operator==(const TelemetryEvent&) const = default;

private:
    Kind kind_;
};

// A field value as the number the wire carries.
std::int64_t wireNumber(const TelemetryValue& value);

} // namespace zorvik
