#include "vt/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::vt {
namespace {

// Which clusters are drawn with the colour emoji font: emoji sequences and
// pictographs shown as emoji by default; text symbols and letters not.
TEST(Unicode, EmojiPresentationOfClusters) {
    const struct {
        const char* what;
        std::u32string cluster;
        bool emoji;
    } rows[] = {
        {"thumbs up", U"\U0001F44D", true},
        {"thumbs up, medium skin tone", U"\U0001F44D\U0001F3FD", true},
        {"family: man, woman, girl", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
        {"rainbow flag", U"\U0001F3F3\uFE0F\u200D\U0001F308", true},
        {"flag of France", U"\U0001F1EB\U0001F1F7", true},
        {"keycap one", U"1\uFE0F\u20E3", true},
        {"heart with VS16", U"\u2764\uFE0F", true},
        {"heart alone: text by default", U"\u2764", false},
        {"heart with VS15", U"\u2764\uFE0E", false},
        {"copyright sign", U"\u00A9", false},
        {"letter with accent", U"e\u0301", false},
        {"CJK ideograph", U"\u4E2D", false},
        {"powerline arrow", U"\uE0B0", false},
        {"empty", U"", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Unicode::prefersEmojiPresentation(r.cluster), r.emoji) << r.what;
}

} // namespace
} // namespace zorvik::vt
