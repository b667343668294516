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

struct LegacyRow {
    const char* what;
    KeyEvent event;
    KeyboardModes modes;
    std::string expected;
};

KeyboardModes normal() { return {}; }
KeyboardModes appCursor() { KeyboardModes m; m.applicationCursor = true; return m; }
KeyboardModes appKeypad() { KeyboardModes m; m.applicationKeypad = true; return m; }
KeyboardModes noAltEscape() { KeyboardModes m; m.altSendsEscape = false; return m; }
KeyboardModes newLine() { KeyboardModes m; m.newLineMode = true; return m; }
KeyboardModes backarrowBs() { KeyboardModes m; m.backarrowSendsBackspace = true; return m; }

void runLegacyTable(const std::vector<LegacyRow>& rows) {
    for (const LegacyRow& row : rows) {
        EXPECT_EQ(visible(encodeKey(row.event, row.modes)), visible(row.expected)) << row.what;
    }
}

TEST(LegacyKeyEncoder, CharactersControlAndAlt) {
    runLegacyTable({
        {"plain letter", charKey('a', 0, "a"), normal(), "a"},
        {"shifted letter types its text", charKey('a', ModShift, "A", 'A'), normal(), "A"},
        {"non-ASCII text", charKey(U'é', 0, "é"), normal(), "é"},
        {"ctrl+a", charKey('a', ModCtrl), normal(), "\x01"},
        {"ctrl+shift+a is still ^A", charKey('a', ModCtrl | ModShift, "", 'A'), normal(), "\x01"},
        {"ctrl+space is NUL", charKey(' ', ModCtrl), normal(), std::string(1, '\0')},
        {"ctrl+[ is ESC", charKey('[', ModCtrl), normal(), "\x1b"},
        {"ctrl+2 is NUL", charKey('2', ModCtrl), normal(), std::string(1, '\0')},
        {"ctrl+8 is DEL", charKey('8', ModCtrl), normal(), "\x7f"},
        {"ctrl+/ is ^_", charKey('/', ModCtrl), normal(), "\x1f"},
        {"ctrl+shift+minus is ctrl+underscore", charKey('-', ModCtrl | ModShift, "", '_'), normal(), "\x1f"},
        {"ctrl+shift+6 is ctrl+^", charKey('6', ModCtrl | ModShift, "", '^'), normal(), "\x1e"},
        {"ctrl leaves a digit without control alone", charKey('1', ModCtrl), normal(), "1"},
        {"ctrl under a Cyrillic layout uses the US key", cyrillicEs(ModCtrl), normal(), "\x03"},
        {"ctrl on a key with no ASCII position", charKey(U'é', ModCtrl), normal(), "\x1b[233;5u"},
        {"alt prefixes ESC", charKey('a', ModAlt, "a"), normal(), "\x1b" "a"},
        {"alt+shift", charKey('a', ModAlt | ModShift, "A", 'A'), normal(), "\x1b" "A"},
        {"ctrl+alt", charKey('a', ModCtrl | ModAlt), normal(), "\x1b\x01"},
        {"alt without alt-as-meta types the text", charKey('a', ModAlt, "a"), noAltEscape(), "a"},
        {"super has no legacy form", charKey('a', ModSuper, "a"), normal(), "\x1b[97;9u"},
        {"lock modifiers are ignored", charKey('a', ModNumLock | ModCapsLock, "A"), normal(), "A"},
        {"input method text", charKey(0, 0, "日本"), normal(), "日本"},
    });
}

// The Ctrl+punctuation row as xterm sends it: Ctrl+- is ^_ (undo in
// readline and emacs), the shifted brackets mask like their plain keys, and
// keys xterm leaves alone go out as typed.
TEST(LegacyKeyEncoder, ControlPunctuationRowMatchesXterm) {
    const std::string nul(1, '\0');
    runLegacyTable({
        {"ctrl+minus is ^_", charKey('-', ModCtrl), normal(), "\x1f"},
        {"ctrl+equal stays", charKey('=', ModCtrl), normal(), "="},
        {"ctrl+0 stays", charKey('0', ModCtrl), normal(), "0"},
        {"ctrl+9 stays", charKey('9', ModCtrl), normal(), "9"},
        {"ctrl+backquote is NUL", charKey('`', ModCtrl), normal(), nul},
        {"ctrl+] is GS", charKey(']', ModCtrl), normal(), "\x1d"},
        {"ctrl+backslash is FS", charKey('\\', ModCtrl), normal(), "\x1c"},
        {"ctrl+{ is ESC", charKey('[', ModCtrl | ModShift, "", '{'), normal(), "\x1b"},
        {"ctrl+| is FS", charKey('\\', ModCtrl | ModShift, "", '|'), normal(), "\x1c"},
        {"ctrl+} is GS", charKey(']', ModCtrl | ModShift, "", '}'), normal(), "\x1d"},
        {"ctrl+~ is RS", charKey('`', ModCtrl | ModShift, "", '~'), normal(), "\x1e"},
        {"ctrl+3 is ESC", charKey('3', ModCtrl), normal(), "\x1b"},
        {"ctrl+7 is ^_", charKey('7', ModCtrl), normal(), "\x1f"},
        {"ctrl+? is DEL", charKey('/', ModCtrl | ModShift, "", '?'), normal(), "\x7f"},
        {"ctrl+semicolon stays", charKey(';', ModCtrl), normal(), ";"},
        {"ctrl+quote stays", charKey('\'', ModCtrl), normal(), "'"},
        {"ctrl+comma stays", charKey(',', ModCtrl), normal(), ","},
        {"ctrl+period stays", charKey('.', ModCtrl), normal(), "."},
        {"ctrl+alt+minus", charKey('-', ModCtrl | ModAlt), normal(), "\x1b\x1f"},
    });
}

TEST(LegacyKeyEncoder, CursorEditingAndFunctionKeys) {
    runLegacyTable({
        {"up", namedKey(Key::Up), normal(), "\x1b[A"},
        {"up in cursor mode", namedKey(Key::Up), appCursor(), "\x1bOA"},
        {"left in cursor mode", namedKey(Key::Left), appCursor(), "\x1bOD"},
        {"shift+up", namedKey(Key::Up, ModShift), normal(), "\x1b[1;2A"},
        {"modified keys ignore cursor mode", namedKey(Key::Right, ModCtrl), appCursor(), "\x1b[1;5C"},
        {"ctrl+alt+down", namedKey(Key::Down, ModCtrl | ModAlt), normal(), "\x1b[1;7B"},
        {"home", namedKey(Key::Home), normal(), "\x1b[H"},
        {"end in cursor mode", namedKey(Key::End), appCursor(), "\x1bOF"},
        {"keypad home is home", namedKey(Key::KpHome), normal(), "\x1b[H"},
        {"keypad begin", namedKey(Key::KpBegin), normal(), "\x1b[E"},
        {"insert", namedKey(Key::Insert), normal(), "\x1b[2~"},
        {"delete", namedKey(Key::Delete), normal(), "\x1b[3~"},
        {"keypad delete", namedKey(Key::KpDelete), normal(), "\x1b[3~"},
        {"page up", namedKey(Key::PageUp), normal(), "\x1b[5~"},
        {"ctrl+page down", namedKey(Key::PageDown, ModCtrl), normal(), "\x1b[6;5~"},
        {"F1", namedKey(Key::F1), normal(), "\x1bOP"},
        {"F3", namedKey(Key::F3), normal(), "\x1bOR"},
        {"F4", namedKey(Key::F4), normal(), "\x1bOS"},
        {"shift+F1", namedKey(Key::F1, ModShift), normal(), "\x1b[1;2P"},
        {"F5", namedKey(Key::F5), normal(), "\x1b[15~"},
        {"F6 skips 16", namedKey(Key::F6), normal(), "\x1b[17~"},
        {"F10", namedKey(Key::F10), normal(), "\x1b[21~"},
        {"F11 skips 22", namedKey(Key::F11), normal(), "\x1b[23~"},
        {"ctrl+F12", namedKey(Key::F12, ModCtrl), normal(), "\x1b[24;5~"},
        {"alt+shift+F8", namedKey(Key::F8, ModAlt | ModShift), normal(), "\x1b[19;4~"},
        {"F13 has no xterm form", namedKey(Key::F13), normal(), "\x1b[57376u"},
        {"num lock does not count as a modifier", namedKey(Key::Up, ModNumLock), normal(), "\x1b[A"},
    });
}

TEST(LegacyKeyEncoder, EnterTabBackspaceEscape) {
    runLegacyTable({
        {"enter", namedKey(Key::Enter, 0, "\r"), normal(), "\r"},
        {"enter in new line mode", namedKey(Key::Enter), newLine(), "\r\n"},
        {"shift+enter is a plain CR", namedKey(Key::Enter, ModShift), normal(), "\r"},
        {"ctrl+enter", namedKey(Key::Enter, ModCtrl), normal(), "\r"},
        {"alt+enter", namedKey(Key::Enter, ModAlt), normal(), "\x1b\r"},
        {"backspace is DEL", namedKey(Key::Backspace), normal(), "\x7f"},
        {"ctrl+backspace is BS", namedKey(Key::Backspace, ModCtrl), normal(), "\x08"},
        {"alt+backspace", namedKey(Key::Backspace, ModAlt), normal(), "\x1b\x7f"},
        {"backspace with DECBKM", namedKey(Key::Backspace), backarrowBs(), "\x08"},
        {"ctrl+backspace with DECBKM", namedKey(Key::Backspace, ModCtrl), backarrowBs(), "\x7f"},
        {"tab", namedKey(Key::Tab), normal(), "\t"},
        {"shift+tab", namedKey(Key::Tab, ModShift), normal(), "\x1b[Z"},
        {"alt+shift+tab", namedKey(Key::Tab, ModAlt | ModShift), normal(), "\x1b\x1b[Z"},
        {"escape", namedKey(Key::Escape), normal(), "\x1b"},
        {"alt+escape", namedKey(Key::Escape, ModAlt), normal(), "\x1b\x1b"},
        {"super+enter", namedKey(Key::Enter, ModSuper), normal(), "\x1b[13;9u"},
    });
}

TEST(LegacyKeyEncoder, Keypad) {
    runLegacyTable({
        {"digit types itself", namedKey(Key::Kp1, 0, "1"), normal(), "1"},
        {"digit in keypad mode", namedKey(Key::Kp1, 0, "1"), appKeypad(), "\x1bOq"},
        {"zero in keypad mode", namedKey(Key::Kp0, 0, "0"), appKeypad(), "\x1bOp"},
        {"plus in keypad mode", namedKey(Key::KpAdd, 0, "+"), appKeypad(), "\x1bOk"},
        {"decimal in keypad mode", namedKey(Key::KpDecimal, 0, "."), appKeypad(), "\x1bOn"},
        {"enter in keypad mode", namedKey(Key::KpEnter, 0, "\r"), appKeypad(), "\x1bOM"},
        {"keypad enter", namedKey(Key::KpEnter, 0, "\r"), normal(), "\r"},
        {"keypad star without text", namedKey(Key::KpMultiply), normal(), "*"},
        {"ctrl+keypad digit leaves keypad mode", namedKey(Key::Kp5, ModCtrl, "5"), appKeypad(), "\x1d"},
        {"keypad arrows ignore keypad mode", namedKey(Key::KpUp), appKeypad(), "\x1b[A"},
    });
}

TEST(LegacyKeyEncoder, EventTypesAndKeysThatSendNothing) {
    runLegacyTable({
        {"release sends nothing", withType(charKey('a', 0, "a"), KeyEventType::Release), normal(), ""},
        {"repeat is a press", withType(charKey('a', 0, "a"), KeyEventType::Repeat), normal(), "a"},
        {"repeat of an arrow", withType(namedKey(Key::Up), KeyEventType::Repeat), appCursor(), "\x1bOA"},
        {"a lone shift", namedKey(Key::LeftShift, ModShift), normal(), ""},
        {"caps lock", namedKey(Key::CapsLock), normal(), ""},
        {"a key event without key or text", charKey(0), normal(), ""},
    });
}

} // namespace
} // namespace zorvik::vt
