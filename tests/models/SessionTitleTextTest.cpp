/*
 * Checks the two cleaners for text shown outside the terminal: sessionTitleText for session titles
 * and bannerText for notifications. Tables of raw byte strings go in and the exact cleaned bytes
 * are compared, with a label naming the failing row. Titles are also held to two caps, one on
 * characters and one on bytes.
 */
#include "models/BannerText.h"
#include "models/SessionTitleText.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include "MalformedUtf8Cases.h"

#include <string>

namespace zorvik {
namespace {

TEST(SessionTitleText, ControlsAndBidiOverridesGoJoinersStay) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // The explicit length 9 keeps the embedded NUL, where a plain literal would end at "a".
    // Literals are split after escapes because a hex escape swallows following hex digits: "\x07"
    // "c" unsplit would read as \x07c.
    const Case cases[] = {
        {"C0: NUL, BEL, ESC", std::string("a\0b\x07" "c\x1b[1m", 9), "abc[1m"},
        {"DEL and C1 (CSI, NEL)", "a\x7f" "b\xC2\x9B" "c\xC2\x85" "d", "abcd"},
        {"right-to-left override and pop", "evil\xE2\x80\xAE" "gpj.exe\xE2\x80\xAC", "evilgpj.exe"},
        {"embeddings and isolates", "\xE2\x80\xAA" "a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9", "abcd"},
        {"emoji with joiners", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev"},
        {"stray byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"trimmed after cleaning", "\x1b  name \x07", "name"},
        {"nothing left", "\x07\xE2\x80\xAE", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionTitleText(c.in), c.out) << c.what;
}

TEST(SessionTitleText, CutAtTheCapNeverInsideACharacter) {
    EXPECT_EQ(sessionTitleText(std::string(5000, 'n')), std::string(1024, 'n'));
    // 1,024 family emoji are far over 8 KiB: cut at a character's start.
    std::string family;
    // Each family is five code points in 18 bytes, so 1,100 of them make 19,800 bytes.
    for (int i = 0; i < 1100; ++i)
        family += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string cut = sessionTitleText(family);
    EXPECT_LE(cut.size(), maxSessionTitleBytes);
    // A UTF-8 character has at most 4 bytes, so backing up to a character's start gives up 3 at
    // most.
    EXPECT_GT(cut.size(), maxSessionTitleBytes - 4);
    EXPECT_EQ(text::withoutControls(cut, text::ControlSet::controlsAndBidi), cut) << "still valid UTF-8";
}

TEST(SessionTitleText, NotificationTitlesDropEveryFormatCharacter) {
    EXPECT_EQ(bannerText("a\xE2\x80\x8D" "b\xE2\x80\xAE" "c\x07"), "abc");
}

// Names, titles and notification texts repair malformed bytes alike.
TEST(SessionTitleText, MalformedUtf8IsRepairedNotDropped) {
    for (const auto& c : test::malformedUtf8Cases()) {
        EXPECT_EQ(sessionTitleText(c.bytes), c.repaired) << c.what;
        EXPECT_EQ(bannerText(c.bytes), c.repaired) << c.what;
    }
}

} // namespace
} // namespace zorvik
