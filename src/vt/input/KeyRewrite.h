#pragma once

#include "vt/input/KeyEvent.h"

#include <optional>
#include <string_view>

namespace zorvik::vt {

// Shell-style shortcuts typed on behalf of the user: word movement with Alt
// while Alt is not Meta, word deletion with Alt, and Shift+Return as ESC CR
// (a newline in agents' input boxes that does not submit).
enum class KeyRewrite : std::uint8_t { wordLeft, wordRight, deleteWordBackward, shiftReturn };

// The rewrite for a key press, if any. Ctrl or Super held means none, so
// shortcuts stay shortcuts; Shift does not block the Alt rewrites. Releases
// are never rewritten.
[[nodiscard]] std::optional<KeyRewrite> keyRewrite(const KeyEvent& event) noexcept;

// The rewrite to apply given the program's keyboard enhancement flags and
// whether Alt is Meta. Once a program has turned any flag on it can tell
// Shift+Return apart itself, so Shift+Return is then left to the key
// encoder. With Alt as Meta, Alt+Left and Alt+Right are the encoder's too:
// CSI 1;3D and CSI 1;3C, as xterm sends them and tmux, editors and readline
// bind them.
[[nodiscard]] std::optional<KeyRewrite> keyRewrite(const KeyEvent& event, std::uint8_t kittyFlags,
                                                   bool altAsMeta) noexcept;

// The two bytes a rewrite sends.
[[nodiscard]] std::string_view keyRewriteBytes(KeyRewrite rewrite) noexcept;

} // namespace zorvik::vt
