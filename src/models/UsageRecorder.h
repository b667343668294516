#pragma once

namespace zorvik {

class TelemetryEvent;

// Records one usage event the way the store records its own: the port the
// store's parts record their usage through (StoreUsage is the store's).
// Main thread only.
class UsageRecorder {
public:
    virtual ~UsageRecorder() = default;
    virtual void record(const TelemetryEvent& event) = 0;
};

} // namespace zorvik
