/*
 * Records on the view whether focus is wanted, then leaves the actual focus change to a zero
 * timer, which checks the conditions afresh when it fires.
 */
#include "ui/kit/TerminalFocus.h"

#include "terminal/SessionTerminalView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace zorvik {

namespace {

// Read-only fields and combo boxes without an edit field do not count as typing; a spin box always
// does.
bool isEditingText(const QWidget* w) {
    if (!w)
        return false;
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

} // namespace

void applyTerminalFocus(QWidget* terminal, bool focused) {
    auto* view = qobject_cast<SessionTerminalView*>(terminal);
    if (!view)
        return;
    view->setWantsFocus(focused);
    if (!focused)
        return;
    // By the time this runs the view may be gone, hidden or no longer wanting focus, hence the
    // guard and the repeated checks.
    QTimer::singleShot(0, view, [guard = QPointer<SessionTerminalView>(view)] {
        if (!guard || !guard->wantsFocus() || !guard->isVisible())
            return;
        QWidget* current = guard->window()->focusWidget();
        if (current == guard || isEditingText(current))
            return;
        guard->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace zorvik
