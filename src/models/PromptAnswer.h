#pragma once

#include "vt/input/KeyEvent.h"

#include <optional>
#include <string_view>

namespace zorvik {

// What answers an agent's prompt (a permission, a question, a plan) when
// typed into its terminal.

// A lone Return, line feed, Escape or digit 1-9.
bool resolvesPrompt(std::string_view bytes);
// The answer a pressed key gives a prompt, however the terminal encodes it:
// Return and Escape without modifiers as CR and ESC, a key whose text is a
// digit 1-9 as that digit; none for any other key.
std::optional<char> keyAnswer(const vt::KeyEvent& key);

} // namespace zorvik
