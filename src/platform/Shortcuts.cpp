#include "platform/Shortcuts.h"

#include <algorithm>
#include <iterator>

namespace zorvik::Shortcuts {

const Entry* find(std::string_view name) {
    for (const Entry& e : table)
        if (e.name == name)
            return &e;
    return nullptr;
}

QKeySequence keySequence(std::string_view name) {
    const Entry* e = find(name);
    if (!e)
        return {};
    return QKeySequence(QKeyCombination(modifiers(e->chord), e->key));
}

bool claims(Qt::KeyboardModifiers modifiers, int key) {
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    // Return and the keypad's Enter are one key to a person.
    const int k = key == Qt::Key_Enter ? Qt::Key_Return : key;
    return std::any_of(std::begin(table), std::end(table),
                       [&](const Entry& e) { return Shortcuts::modifiers(e.chord) == mods && e.key == k; });
}

QString displayText(const QKeySequence& sequence) {
    const QString text = sequence.toString(QKeySequence::NativeText);
    if (sequence.count() != 1 || !(sequence[0].keyboardModifiers() & Qt::MetaModifier))
        return text;
    const QString key = QKeySequence(sequence[0].key()).toString(QKeySequence::NativeText);
    const QString others =
        QKeySequence(QKeyCombination(sequence[0].keyboardModifiers() & ~Qt::MetaModifier, sequence[0].key()))
            .toString(QKeySequence::NativeText);
    return others.left(others.size() - key.size()) + QStringLiteral("Super+") + key;
}

QString displayText(std::string_view name) { return displayText(keySequence(name)); }

} // namespace zorvik::Shortcuts
