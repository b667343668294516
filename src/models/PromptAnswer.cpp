/*
 * Recognises prompt answers in two forms: the bytes written to the child, and a key press before
 * it is encoded.
 */
#include "models/PromptAnswer.h"

namespace zorvik {

bool resolvesPrompt(std::string_view bytes) {
    // An arrow key's "\x1b[A" also begins with Escape; its three bytes keep it from counting as an
    // answer.
    if (bytes.size() != 1)
        return false;
    const char c = bytes[0];
    return c == '\r' || c == '\n' || c == '\x1b' || (c >= '1' && c <= '9');
}

std::optional<char> keyAnswer(const vt::KeyEvent& key) {
    if (key.type != vt::KeyEventType::Press)
        return std::nullopt;
    // Lock keys are masked out, so Return still answers with Caps Lock on.
    const bool plain = (key.modifiers & ~vt::kLockModifiers) == 0;
    if (plain && key.key == vt::Key::Escape)
        return '\x1b';
    if (plain && (key.key == vt::Key::Enter || key.key == vt::Key::KpEnter))
        return '\r';
    // Shift is allowed here because some layouts, such as French AZERTY, need it to type a digit.
    const bool typesText = (key.modifiers & (vt::ModCtrl | vt::ModAlt | vt::ModSuper | vt::ModMeta)) == 0;
    if (typesText && key.text.size() == 1 && key.text[0] >= '1' && key.text[0] <= '9')
        return key.text[0];
    return std::nullopt;
}

} // namespace zorvik
