/*
 * Holds unsent events under one install id, dropping old ones as needed.
 */
#include "telemetry/TelemetryQueue.h"

namespace zorvik {

void TelemetryQueue::append(nlohmann::json event, const std::optional<std::string>& id) {
    // No id counts as an id: going from none to one also clears.
    if (id != installID) {
        events.clear();
        installID = id;
    }
    events.push_back(std::move(event));
    if (events.size() > capacity)
        events.erase(events.begin(), events.end() - std::ptrdiff_t(capacity));
}

void TelemetryQueue::clear() {
    events.clear();
    installID.reset();
}

} // namespace zorvik
