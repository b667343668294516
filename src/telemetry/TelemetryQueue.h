#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// The events waiting for the next batch, all recorded under one install
// id, oldest first, never more than `capacity`. Main thread.
struct TelemetryQueue {
    static constexpr std::size_t capacity = 32;

    std::vector<nlohmann::json> events; // wire objects
    std::optional<std::string> installID;

    // Adds one event recorded under `id`. Another id (a new day, telemetry
    // switched off and on) first drops everything held; past capacity the
    // oldest go.
    void append(nlohmann::json event, const std::optional<std::string>& id);
    void clear();
};

} // namespace zorvik
