#pragma once

#include "vt/input/KeyEvent.h"

#include <cstdint>

// Numbers and final bytes that name non-character keys in escape sequences.
namespace zorvik::vt::KeyCodes {

// How the progressive keyboard protocol names a key: `CSI number ; mods final`.
// Keys with a letter final use number 1, omitted when no parameter follows.
struct CsiKeyCode {
    std::uint32_t number = 0;
    char final = 'u';
};

[[nodiscard]] CsiKeyCode progressiveCode(Key key) noexcept;

// xterm's form for keys that have one; number 0 when the key has no legacy form.
[[nodiscard]] CsiKeyCode legacyCode(Key key) noexcept;

[[nodiscard]] bool isModifierKey(Key key) noexcept;
[[nodiscard]] bool isLockKey(Key key) noexcept;
[[nodiscard]] bool isFunctionKeyAboveF12(Key key) noexcept;

// Keypad keys that type a character with NumLock on ('0'…'9', '.', '/', '*',
// '-', '+', '=', ','; '\r' for Enter); 0 for every other key.
[[nodiscard]] char keypadCharacter(Key key) noexcept;

// The final byte a keypad key sends in application keypad mode (SS3 final); 0 when none.
[[nodiscard]] char applicationKeypadFinal(Key key) noexcept;

// The main-block key a keypad navigation key stands for (KpUp → Up); the key itself otherwise.
[[nodiscard]] Key keypadNavigationTarget(Key key) noexcept;

} // namespace zorvik::vt::KeyCodes
