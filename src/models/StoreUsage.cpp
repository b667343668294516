/*
 * Passes a usage event to the sink if set, else to the shared telemetry.
 */
#include "models/StoreUsage.h"

#include "telemetry/Telemetry.h"

namespace zorvik {

void StoreUsage::record(const TelemetryEvent& event) {
    if (sink_)
        sink_(event);
    else
        Telemetry::shared().record(event);
}

} // namespace zorvik
