/*
 * Turns a typed event into its wire object. The variant's index picks the name from a table, and
 * an overload of describe() for the held struct gives tag and fields, which tag(), fields() and
 * wire() each work out afresh. A new kind therefore needs a name at its own position and an
 * overload of its own.
 */
#include "telemetry/TelemetryEvent.h"

#include <nlohmann/json.hpp>

#include <array>

namespace zorvik {

namespace {

using E = TelemetryEvent;

// Wire names, in the order of TelemetryEvent::Kind.
constexpr std::array<std::string_view, std::variant_size_v<E::Kind>> kNames{
    "app_launched",   "app_quit",          "onboarding_finished",          "onboarding_skipped",
    "session_spawned", "session_ended",    "feature_used",                 "setting_changed",
    "claude_integration_installed",        "crash_reported",               "update_staged",
    "update_installed", "update_rolled_back", "update_offered",            "update_skipped",
    "update_rollout_unreadable"};

// What a kind adds to its name. Field keys are views of string literals, so they outlive the
// event.
struct Described {
    std::optional<std::string_view> tag;
    E::Fields fields;
};

// The bucket goes out twice: as text in the tag and as a number in the fields.
Described describe(const E::AppLaunched& e) { return {rawValue(e.restored), {{"restored", e.restored}}}; }
Described describe(const E::AppQuit& e) {
    return {rawValue(e.sessions), {{"uptime", e.uptime}, {"sessions", e.sessions}}};
}
Described describe(const E::OnboardingFinished& e) {
    return {std::nullopt, {{"page", e.page}, {"installed_hooks", e.installedHooks}}};
}
Described describe(const E::OnboardingSkipped& e) { return {std::nullopt, {{"page", e.page}}}; }
Described describe(const E::SessionSpawned& e) { return {rawValue(e.open), {{"open", e.open}}}; }
// The reason travels only as the tag; TelemetryValue has no alternative for it.
Described describe(const E::SessionEnded& e) { return {rawValue(e.reason), {{"lifetime", e.lifetime}}}; }
Described describe(const E::FeatureUsed& e) { return {rawValue(e.feature), {}}; }
Described describe(const E::SettingChanged& e) { return {rawValue(e.setting), {{"on", e.on}}}; }
Described describe(const E::ClaudeIntegrationInstalled& e) {
    return {std::nullopt, {{"succeeded", e.succeeded}}};
}
Described describe(const E::CrashReported& e) { return {std::nullopt, {{"signal", e.signal}}}; }
Described describe(const E::UpdateStaged& e) { return {std::nullopt, {{"succeeded", e.succeeded}}}; }
Described describe(const E::UpdateInstalled& e) { return {std::nullopt, {{"on_restart", e.onRestart}}}; }
Described describe(const E::UpdateRolledBack& e) {
    return {rawValue(e.reason),
            {{"to_major", e.toMajor},
             {"to_minor", e.toMinor},
             {"to_patch", e.toPatch},
             {"elapsed", e.elapsed},
             {"sessions", e.sessions},
             {"resumed", e.resumed},
             {"bundle_restored", e.bundleRestored}}};
}
// An empty result means no tag and no fields, so the wire object holds "n" alone.
Described describe(const E::UpdateOffered&) { return {}; }
Described describe(const E::UpdateSkipped&) { return {}; }
Described describe(const E::UpdateRolloutUnreadable&) { return {}; }

// Every kind's overload must stand above this one. A struct without its own would convert back to
// Kind and this function would call itself without end.
Described describe(const E::Kind& kind) {
    return std::visit([](const auto& k) { return describe(k); }, kind);
}

} // namespace

// FeatureUsed is seventh in Kind, so index 6 gives "feature_used". A name left off the end of the
// table still compiles and yields an empty view.
std::string_view TelemetryEvent::name() const { return kNames[kind_.index()]; }

std::optional<std::string_view> TelemetryEvent::tag() const { return describe(kind_).tag; }

TelemetryEvent::Fields TelemetryEvent::fields() const { return describe(kind_).fields; }

std::int64_t wireNumber(const TelemetryValue& value) {
    return std::visit(
        [](auto v) -> std::int64_t {
            // The branch is chosen at compile time for each alternative; what is neither a count
            // nor a flag must be an enum for the cast below.
            if constexpr (std::is_same_v<decltype(v), std::int64_t>)
                return v;
            else if constexpr (std::is_same_v<decltype(v), bool>)
                return v ? 1 : 0;
            else
                return static_cast<std::int64_t>(v); // a class travels as its position
        },
        value);
}

nlohmann::json TelemetryEvent::wire() const {
    const Described d = describe(kind_);
    // The nested braces make an object with one key, not an array.
    nlohmann::json object = {{"n", name()}};
    if (d.tag)
        object["t"] = *d.tag;
    if (!d.fields.empty()) {
        // Keys come out sorted, not in the order of fields(), since this JSON type keeps its
        // objects ordered by key.
        nlohmann::json data = nlohmann::json::object();
        for (const auto& [key, value] : d.fields)
            data[std::string(key)] = wireNumber(value);
        object["d"] = std::move(data);
    }
    return object;
}

} // namespace zorvik
