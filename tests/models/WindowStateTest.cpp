// The window state alone: setting an overlay open tells the usage recorder
// it is handed of the feature used, each time.
#include "ManualScheduler.h"
#include "ScriptedStorePorts.h"
#include "models/WindowState.h"
#include "telemetry/TelemetryEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zorvik::test {
namespace {

TEST(WindowStateAlone, OpeningAnOverlayRecordsItsFeatureEachTime) {
    struct Case {
        Overlay overlay;
        std::optional<Feature> feature;
    };
    const std::vector<Case> cases{
        {Overlay::switcher, Feature::quickSwitcher},
        {Overlay::palette, Feature::commandPalette},
        {Overlay::search, Feature::searchAllSessions},
        {Overlay::grid, Feature::missionControl},
        {Overlay::onboarding, std::nullopt},
        {Overlay::profiles, std::nullopt},
    };
    for (const Case& c : cases) {
        ManualScheduler clock;
        RecordedUsage usage;
        WindowState state(clock, usage);
        state.setOpen(c.overlay, true);
        state.setOpen(c.overlay, true); // already open: recorded again
        state.setOpen(c.overlay, false);
        std::vector<TelemetryEvent> expected;
        if (c.feature)
            expected.assign(2, TelemetryEvent::FeatureUsed{*c.feature});
        EXPECT_EQ(usage.events, expected) << static_cast<int>(c.overlay);
    }
}

} // namespace
} // namespace zorvik::test
