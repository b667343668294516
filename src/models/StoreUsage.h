#pragma once

#include "models/UsageRecorder.h"

#include <functional>

namespace zorvik {

// Where the store's usage events go: the telemetry queue, unless a sink was
// set (tests, and views that watch what the store records). The store owns
// it and hands it to its parts as their usage recorder. Main thread only.
class StoreUsage final : public UsageRecorder {
public:
    using Sink = std::function<void(const TelemetryEvent&)>;

    void setSink(Sink sink) { sink_ = std::move(sink); }
    void record(const TelemetryEvent& event) override;

private:
    Sink sink_;
};

} // namespace zorvik
