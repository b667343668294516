#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::SettingText {

// Which control characters a text setting may hold: none (names, paths), or
// a tab only (a profile's command, where the shell reads it as a blank).
// Every other C0 character, DEL and the C1 range are refused in both: a NUL
// would cut the text where the system reads it, a line break would end a
// command early, and escapes would reach the terminal as they are.
enum class Controls { none, tab };

// The first control character `text` may not hold; none when it is clean.
// Malformed UTF-8 is not looked at here (the JSON reader refuses it).
std::optional<char32_t> refusedControl(std::string_view text, Controls allowed);

// "The font name can't hold a control character (U+0000)." — `what` names
// the text as a refusal does ("The font name").
std::string controlRefusal(std::string_view what, char32_t control);

// The refusal of `text` as `what`; none when it holds no control
// character it may not.
std::optional<std::string> controlRefusal(std::string_view what, std::string_view text, Controls allowed);

} // namespace zorvik::SettingText
