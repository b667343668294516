#pragma once

// The settings' saves as a test waits for them: the bytes are written on a
// thread of their own, and how a save ended is taken on a later turn of
// the main loop, so a test turns the loop until it has.
//   settingsSaved    — until no save is scheduled or on its way (also one
//                      that the watch or a retry asks for meanwhile).
//   saveSettingsNow  — runs the scheduled save now and waits until no save
//                      is on its way; gives why the one it ran did not
//                      reach the disk, as a control reply would hear it,
//                      none when it did or none was scheduled.

#include "EventLoop.h"
#include "catalog/AppConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zorvik::test {

inline bool settingsSaved(const AppConfig& config, int ms = 60000) {
    return spinUntil([&] { return !config.saving(); }, ms);
}

inline std::optional<std::string> saveSettingsNow(AppConfig& config, int ms = 60000) {
    // Shared: a save that ends after the wait gave up finds it still there.
    auto ended = std::make_shared<std::optional<std::optional<std::string>>>();
    config.flushPendingSave([ended](const std::optional<std::string>& notSaved) { *ended = notSaved; });
    EXPECT_TRUE(spinUntil([&] { return ended->has_value(); }, ms)) << "the save never ended";
    EXPECT_TRUE(settingsSaved(config, ms)) << "a save never ended";
    return ended->value_or(std::nullopt);
}

} // namespace zorvik::test
