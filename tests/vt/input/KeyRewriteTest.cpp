#include "KeyTestSupport.h"
#include "vt/input/KeyRewrite.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::vt {
namespace {

using test::namedKey;
using test::withType;

TEST(KeyRewrite, ChoosesTheFirstMatchingRow) {
    struct Row {
        const char* what;
        KeyEvent event;
        std::optional<KeyRewrite> expected;
    };
    const std::vector<Row> rows = {
        {"alt+left", namedKey(Key::Left, ModAlt), KeyRewrite::wordLeft},
        {"alt+right", namedKey(Key::Right, ModAlt), KeyRewrite::wordRight},
        {"alt+shift+right still rewrites", namedKey(Key::Right, ModAlt | ModShift), KeyRewrite::wordRight},
        {"alt+backspace", namedKey(Key::Backspace, ModAlt), KeyRewrite::deleteWordBackward},
        {"shift+return", namedKey(Key::Enter, ModShift), KeyRewrite::shiftReturn},
        {"shift+alt+return", namedKey(Key::Enter, ModShift | ModAlt), std::nullopt},
        {"alt+ctrl+left is a shortcut", namedKey(Key::Left, ModAlt | ModCtrl), std::nullopt},
        {"super+alt+left is a shortcut", namedKey(Key::Left, ModAlt | ModSuper), std::nullopt},
        {"ctrl+shift+return", namedKey(Key::Enter, ModShift | ModCtrl), std::nullopt},
        {"plain left", namedKey(Key::Left), std::nullopt},
        {"plain return", namedKey(Key::Enter), std::nullopt},
        {"keypad enter is not return", namedKey(Key::KpEnter, ModShift), std::nullopt},
        {"alt+up", namedKey(Key::Up, ModAlt), std::nullopt},
        {"release", withType(namedKey(Key::Left, ModAlt), KeyEventType::Release), std::nullopt},
        {"repeat", withType(namedKey(Key::Left, ModAlt), KeyEventType::Repeat), KeyRewrite::wordLeft},
    };
    for (const Row& row : rows) EXPECT_EQ(keyRewrite(row.event), row.expected) << row.what;
}

TEST(KeyRewrite, ShiftReturnIsLeftToTheEncoderOnceTheProgramSetFlags) {
    EXPECT_EQ(keyRewrite(namedKey(Key::Enter, ModShift), 0, true), KeyRewrite::shiftReturn);
    EXPECT_EQ(keyRewrite(namedKey(Key::Enter, ModShift), 1, true), std::nullopt);
    EXPECT_EQ(keyRewrite(namedKey(Key::Enter, ModShift), 16, true), std::nullopt);
    // The word rewrites apply whatever the flags say.
    EXPECT_EQ(keyRewrite(namedKey(Key::Left, ModAlt), 31, false), KeyRewrite::wordLeft);
}

// With Alt as Meta the arrows with Alt are the encoder's (xterm's CSI 1;3D
// and CSI 1;3C); Alt+Backspace stays ESC DEL either way.
TEST(KeyRewrite, AltArrowsAreLeftToTheEncoderWhileAltIsMeta) {
    EXPECT_EQ(keyRewrite(namedKey(Key::Left, ModAlt), 0, true), std::nullopt);
    EXPECT_EQ(keyRewrite(namedKey(Key::Right, ModAlt | ModShift), 0, true), std::nullopt);
    EXPECT_EQ(keyRewrite(namedKey(Key::Backspace, ModAlt), 0, true), KeyRewrite::deleteWordBackward);
    EXPECT_EQ(keyRewrite(namedKey(Key::Left, ModAlt), 0, false), KeyRewrite::wordLeft);
    EXPECT_EQ(keyRewrite(namedKey(Key::Right, ModAlt), 0, false), KeyRewrite::wordRight);
}

TEST(KeyRewrite, SendsTwoBytes) {
    EXPECT_EQ(keyRewriteBytes(KeyRewrite::wordLeft), "\x1b" "b");
    EXPECT_EQ(keyRewriteBytes(KeyRewrite::wordRight), "\x1b" "f");
    EXPECT_EQ(keyRewriteBytes(KeyRewrite::deleteWordBackward), "\x1b\x7f");
    EXPECT_EQ(keyRewriteBytes(KeyRewrite::shiftReturn), "\x1b\r");
}

} // namespace
} // namespace zorvik::vt
