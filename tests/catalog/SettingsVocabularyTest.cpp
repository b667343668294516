/*
 * Checks the texts that stand for settings choices: cursor shapes, bell modes, row densities and
 * notification sounds. Both tests hand a list, its parser and the expected texts to one template,
 * which walks list and texts side by side and checks the conversion in both directions. Near
 * misses are then given to the parsers directly, and the sounds have their second text, the title,
 * checked as well.
 */
#include "catalog/NotificationSound.h"
#include "catalog/SettingsEnums.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zorvik;

namespace {

// Every case's text reads back as itself, the list is in picker order,
// and the match is exact.
template <class E, class From>
void expectVocabulary(const std::vector<E>& all, From from, const std::vector<std::string>& texts) {
    // Fatal, because the loop indexes texts by positions in all and a longer list would read past
    // its end.
    ASSERT_EQ(all.size(), texts.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(toString(all[i]), texts[i]);
        EXPECT_EQ(from(texts[i]), all[i]);
    }
}

} // namespace

TEST(SettingsEnums, TextsOrderAndExactMatch) {
    expectVocabulary(allCursorShapes(), cursorShapeFromString, {"block", "underline", "bar"});
    expectVocabulary(allBellModes(), bellModeFromString, {"off", "audible", "visual"});
    expectVocabulary(allRowDensities(), rowDensityFromString, {"comfortable", "compact"});

    EXPECT_EQ(cursorShapeFromString("underline"), vt::CursorShape::SteadyUnderline);
    // Wrong case, outer spaces, an empty text and an unlisted word must each give an empty result.
    for (const char* text : {"Block", "BAR", " bar", "bar ", "", "beam"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(cursorShapeFromString(text));
    }
    EXPECT_FALSE(bellModeFromString("Off"));
    EXPECT_FALSE(rowDensityFromString("dense"));
}

TEST(NotificationSound, TextsTitlesAndPickerOrder) {
    expectVocabulary(allNotificationSounds(), notificationSoundFromString,
                     {"default", "silent", "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero",
                      "Morse", "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink"});

    const auto& all = allNotificationSounds();
    EXPECT_EQ(title(all[0]), "Default");
    EXPECT_EQ(title(all[1]), "None (silent)");
    // Starts at 2 because the first two titles differ from their stored texts, as "silent" does
    // from "None (silent)".
    for (std::size_t i = 2; i < all.size(); ++i)
        EXPECT_EQ(title(all[i]), toString(all[i])); // the named sounds are titled by name

    EXPECT_EQ(notificationSoundFromString("Glass"), NotificationSound::glass);
    EXPECT_EQ(notificationSoundFromString("default"), NotificationSound::systemDefault);
    EXPECT_FALSE(notificationSoundFromString("glass"));
    EXPECT_FALSE(notificationSoundFromString("Default"));
    EXPECT_FALSE(notificationSoundFromString("Glass.aiff"));
}
