#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace zorvik::test {

// One key pressed and released on `w`, as the keyboard would deliver it.
inline void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &release);
}

// Text typed character by character.
inline void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        const QString s(c);
        const int code = QKeySequence(s.toUpper())[0].key();
        key(w, Qt::Key(code ? code : 0), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, s);
    }
}

} // namespace zorvik::test
