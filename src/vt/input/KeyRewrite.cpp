#include "vt/input/KeyRewrite.h"

namespace zorvik::vt {

std::optional<KeyRewrite> keyRewrite(const KeyEvent& event) noexcept {
    if (event.type == KeyEventType::Release) return std::nullopt;
    const KeyModifiers mods = event.modifiers;
    if (mods & (ModCtrl | ModSuper)) return std::nullopt;
    const bool alt = mods & ModAlt;
    if (event.key == Key::Enter && (mods & ModShift) && !alt) {
        return KeyRewrite::shiftReturn;
    }
    if (!alt) return std::nullopt;
    switch (event.key) {
    case Key::Left: return KeyRewrite::wordLeft;
    case Key::Right: return KeyRewrite::wordRight;
    case Key::Backspace: return KeyRewrite::deleteWordBackward;
    default: return std::nullopt;
    }
}

std::optional<KeyRewrite> keyRewrite(const KeyEvent& event, std::uint8_t kittyFlags, bool altAsMeta) noexcept {
    const auto rewrite = keyRewrite(event);
    if (rewrite == KeyRewrite::shiftReturn && kittyFlags != 0) return std::nullopt;
    if (altAsMeta && (rewrite == KeyRewrite::wordLeft || rewrite == KeyRewrite::wordRight)) return std::nullopt;
    return rewrite;
}

std::string_view keyRewriteBytes(KeyRewrite rewrite) noexcept {
    switch (rewrite) {
    case KeyRewrite::wordLeft: return "\x1b" "b";
    case KeyRewrite::wordRight: return "\x1b" "f";
    case KeyRewrite::deleteWordBackward: return "\x1b\x7f";
    case KeyRewrite::shiftReturn: return "\x1b\r";
    }
    return {};
}

} // namespace zorvik::vt
