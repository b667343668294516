#include "catalog/NotificationSoundEvent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace zorvik;

// Every sound a setting can name plays an event of the standard theme
// (installed with the program), each a different one, and silence none.
TEST(NotificationSoundEvent, EverySoundMapsToADistinctInstalledThemeEvent) {
    const std::filesystem::path theme = "/usr/share/sounds/freedesktop/stereo";
    std::set<std::string_view> seen;
    for (NotificationSound sound : allNotificationSounds()) {
        SCOPED_TRACE(std::string(toString(sound)));
        const auto event = soundThemeEvent(sound);
        if (sound == NotificationSound::silent) {
            EXPECT_FALSE(event.has_value());
            continue;
        }
        ASSERT_TRUE(event.has_value());
        EXPECT_TRUE(seen.insert(*event).second) << "shared by two sounds: " << *event;
        EXPECT_TRUE(std::filesystem::exists(theme / (std::string(*event) + ".oga")))
            << "not in the sound theme: " << *event;
    }
    EXPECT_EQ(soundThemeEvent(NotificationSound::systemDefault), "bell");
    EXPECT_EQ(seen.size(), allNotificationSounds().size() - 1);
}

// The pickers name each sound by what plays here, and no two alike.
TEST(NotificationSoundEvent, LabelsSayWhatPlaysHere) {
    EXPECT_EQ(soundLabel(NotificationSound::sosumi), "Warning (dialog-warning)");
    EXPECT_EQ(soundLabel(NotificationSound::systemDefault), "Default (bell)");
    EXPECT_EQ(soundLabel(NotificationSound::silent), "None (silent)");
    std::set<std::string> labels;
    for (NotificationSound sound : allNotificationSounds()) {
        const std::string label = soundLabel(sound);
        EXPECT_TRUE(labels.insert(label).second) << label;
        if (const auto event = soundThemeEvent(sound))
            EXPECT_NE(label.find("(" + std::string(*event) + ")"), std::string::npos) << label;
    }
}
