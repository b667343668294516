#include "KeyTestSupport.h"
#include "vt/input/KeyEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::vt {
namespace {

using test::charKey;
using test::cyrillicEs;
using test::namedKey;
using test::visible;
using test::withType;

constexpr auto KeyRelease = KeyEventType::Release;
constexpr auto Repeat = KeyEventType::Repeat;

struct ProgressiveRow {
    const char* what;
    KeyEvent event;
    std::uint8_t flags;
    std::string expected;
    bool applicationCursor = false;
};

void runProgressiveTable(const std::vector<ProgressiveRow>& rows) {
    for (const ProgressiveRow& row : rows) {
        KeyboardModes modes;
        modes.kittyFlags = row.flags;
        modes.applicationCursor = row.applicationCursor;
        EXPECT_EQ(visible(encodeKey(row.event, modes)), visible(row.expected))
            << row.what << " (flags " << int(row.flags) << ")";
    }
}

TEST(ProgressiveKeyEncoder, ShiftReturnDependsOnTheFlags) {
    runProgressiveTable({
        {"no flags: a plain CR", namedKey(Key::Enter, ModShift), 0, "\r"},
        {"disambiguate", namedKey(Key::Enter, ModShift), 1, "\x1b[13;2u"},
        {"report all keys", namedKey(Key::Enter, ModShift), 8, "\x1b[13;2u"},
        {"event types alone keep legacy bytes", namedKey(Key::Enter, ModShift), 2, "\r"},
        {"plain enter keeps its byte", namedKey(Key::Enter), 1, "\r"},
    });
}

TEST(ProgressiveKeyEncoder, Disambiguate) {
    runProgressiveTable({
        {"text stays text", charKey('a', 0, "a"), 1, "a"},
        {"shifted text stays text", charKey('a', ModShift, "A", 'A'), 1, "A"},
        {"ctrl+a", charKey('a', ModCtrl), 1, "\x1b[97;5u"},
        {"ctrl+shift+a names the unshifted key", charKey('a', ModCtrl | ModShift, "", 'A'), 1, "\x1b[97;6u"},
        {"a shifted codepoint given by mistake", charKey('A', ModCtrl | ModShift), 1, "\x1b[97;6u"},
        {"alt+a", charKey('a', ModAlt, "a"), 1, "\x1b[97;3u"},
        {"ctrl+alt+a", charKey('a', ModCtrl | ModAlt), 1, "\x1b[97;7u"},
        {"ctrl+i is not tab", charKey('i', ModCtrl), 1, "\x1b[105;5u"},
        {"ctrl+c no longer interrupts", charKey('c', ModCtrl), 1, "\x1b[99;5u"},
        {"escape", namedKey(Key::Escape), 1, "\x1b[27u"},
        {"alt+escape", namedKey(Key::Escape, ModAlt), 1, "\x1b[27;3u"},
        {"tab", namedKey(Key::Tab), 1, "\t"},
        {"shift+tab", namedKey(Key::Tab, ModShift), 1, "\x1b[9;2u"},
        {"backspace", namedKey(Key::Backspace), 1, "\x7f"},
        {"ctrl+backspace", namedKey(Key::Backspace, ModCtrl), 1, "\x1b[127;5u"},
        {"up ignores cursor mode", namedKey(Key::Up), 1, "\x1b[A", true},
        {"shift+up", namedKey(Key::Up, ModShift), 1, "\x1b[1;2A"},
        {"F1", namedKey(Key::F1), 1, "\x1b[P"},
        {"F3 avoids the position report final", namedKey(Key::F3), 1, "\x1b[13~"},
        {"ctrl+F3", namedKey(Key::F3, ModCtrl), 1, "\x1b[13;5~"},
        {"F5", namedKey(Key::F5), 1, "\x1b[15~"},
        {"F20", namedKey(Key::F20), 1, "\x1b[57383u"},
        {"delete", namedKey(Key::Delete, ModShift), 1, "\x1b[3;2~"},
        {"keypad digit with text", namedKey(Key::Kp7, 0, "7"), 1, "7"},
        {"ctrl+keypad digit", namedKey(Key::Kp7, ModCtrl, "7"), 1, "\x1b[57406;5u"},
        {"keypad home", namedKey(Key::KpHome), 1, "\x1b[57423u"},
        {"keypad enter", namedKey(Key::KpEnter, 0, "\r"), 1, "\x1b[57414u"},
        {"keypad begin", namedKey(Key::KpBegin), 1, "\x1b[E"},
        {"media key", namedKey(Key::MediaPlayPause), 1, "\x1b[57430u"},
        {"a lone modifier is not reported", namedKey(Key::LeftControl, ModCtrl), 1, ""},
        {"caps lock is not reported", namedKey(Key::CapsLock), 1, ""},
        {"lock state is not reported", charKey('a', ModCtrl | ModCapsLock), 1, "\x1b[97;5u"},
        {"no release without event types", withType(namedKey(Key::Up), KeyRelease), 1, ""},
        {"repeat without event types is a press", withType(charKey('a', ModCtrl), Repeat), 1, "\x1b[97;5u"},
        {"input method text", charKey(0, 0, "日本"), 1, "日本"},
    });
}

TEST(ProgressiveKeyEncoder, EventTypes) {
    runProgressiveTable({
        {"press of text", charKey('a', 0, "a"), 3, "a"},
        {"repeat of text stays text", withType(charKey('a', 0, "a"), Repeat), 3, "a"},
        {"release of text", withType(charKey('a', 0, "a"), KeyRelease), 3, "\x1b[97;1:3u"},
        {"repeat of ctrl+a", withType(charKey('a', ModCtrl), Repeat), 3, "\x1b[97;5:2u"},
        {"release of shift+a", withType(charKey('a', ModShift, "A", 'A'), KeyRelease), 3, "\x1b[97;2:3u"},
        {"repeat of up", withType(namedKey(Key::Up), Repeat), 3, "\x1b[1;1:2A"},
        {"release of up", withType(namedKey(Key::Up), KeyRelease), 3, "\x1b[1;1:3A"},
        {"release of escape", withType(namedKey(Key::Escape), KeyRelease), 3, "\x1b[27;1:3u"},
        {"release of page down", withType(namedKey(Key::PageDown, ModCtrl), KeyRelease), 3, "\x1b[6;5:3~"},
        {"enter has no release", withType(namedKey(Key::Enter), KeyRelease), 3, ""},
        {"tab has no release", withType(namedKey(Key::Tab), KeyRelease), 3, ""},
        {"enter repeats as enter", withType(namedKey(Key::Enter), Repeat), 3, "\r"},
        {"alone: presses keep legacy bytes", namedKey(Key::Up), 2, "\x1bOA", true},
        {"alone: releases are reported", withType(namedKey(Key::Up), KeyRelease), 2, "\x1b[1;1:3A"},
        {"alone: ctrl+a press keeps its byte", charKey('a', ModCtrl), 2, "\x01"},
        {"alone: ctrl+a release", withType(charKey('a', ModCtrl), KeyRelease), 2, "\x1b[97;5:3u"},
    });
}

TEST(ProgressiveKeyEncoder, AlternateKeys) {
    runProgressiveTable({
        {"shifted key with shift held", charKey('a', ModCtrl | ModShift, "", 'A'), 5, "\x1b[97:65;6u"},
        {"no shifted key without shift", charKey('a', ModCtrl, "", 'A'), 5, "\x1b[97;5u"},
        {"shifted symbol", charKey('2', ModAlt | ModShift, "@", '@'), 5, "\x1b[50:64;4u"},
        {"base layout key alone", cyrillicEs(ModCtrl), 5, "\x1b[1089::99;5u"},
        {"both alternates", [] {
             KeyEvent e = cyrillicEs(ModCtrl | ModShift);
             e.shiftedCodepoint = U'С';
             return e;
         }(), 5, "\x1b[1089:1057:99;6u"},
        {"text keys stay text", charKey('a', ModShift, "A", 'A'), 5, "A"},
        {"not reported without the flag", cyrillicEs(ModCtrl), 1, "\x1b[1089;5u"},
    });
}

TEST(ProgressiveKeyEncoder, AllKeysAndAssociatedText) {
    runProgressiveTable({
        {"plain letter", charKey('a', 0, "a"), 8, "\x1b[97u"},
        {"shift+a", charKey('a', ModShift, "A", 'A'), 8, "\x1b[97;2u"},
        {"enter", namedKey(Key::Enter, 0, "\r"), 8, "\x1b[13u"},
        {"tab", namedKey(Key::Tab), 8, "\x1b[9u"},
        {"backspace", namedKey(Key::Backspace), 8, "\x1b[127u"},
        {"enter release", withType(namedKey(Key::Enter), KeyRelease), 10, "\x1b[13;1:3u"},
        {"left shift press", namedKey(Key::LeftShift, ModShift), 8, "\x1b[57441;2u"},
        {"right alt", namedKey(Key::RightAlt), 8, "\x1b[57449u"},
        {"caps lock key", namedKey(Key::CapsLock), 8, "\x1b[57358u"},
        {"lock state is reported", charKey('a', ModCapsLock, "A"), 8, "\x1b[97;65u"},
        {"up in cursor mode", namedKey(Key::Up), 8, "\x1b[A", true},
        {"keypad digit", namedKey(Key::Kp3, ModNumLock, "3"), 8, "\x1b[57402;129u"},
        {"text of a letter", charKey('a', 0, "a"), 24, "\x1b[97;;97u"},
        {"text of shift+a", charKey('a', ModShift, "A", 'A'), 24, "\x1b[97;2;65u"},
        {"several codepoints", charKey('e', 0, "e\xcc\x81"), 24, "\x1b[101;;101:769u"},
        {"no text for ctrl bytes", charKey('a', ModCtrl, "\x01"), 24, "\x1b[97;5u"},
        {"no text on release", withType(charKey('a', 0, "a"), KeyRelease), 26, "\x1b[97;1:3u"},
        {"keypad digit text", namedKey(Key::Kp3, 0, "3"), 24, "\x1b[57402;;51u"},
        {"input method text", charKey(0, 0, "日"), 24, "\x1b[0;;26085u"},
        {"text flag needs report-all", charKey('a', 0, "a"), 16 | 1, "a"},
        {"everything on", withType(charKey('a', ModShift, "A", 'A'), KeyRelease), 31, "\x1b[97:65;2:3u"},
        {"everything on, press", charKey('a', ModShift, "A", 'A'), 31, "\x1b[97:65;2;65u"},
    });
}

} // namespace
} // namespace zorvik::vt
