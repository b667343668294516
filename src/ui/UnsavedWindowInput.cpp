#include "ui/UnsavedWindowInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zorvik::UnsavedWindowInput {

namespace {

// A widget that holds text being edited: a line edit or a text editor.
bool editsText(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->text().isEmpty();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->document()->isEmpty();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->document()->isEmpty();
    return false;
}

} // namespace

std::optional<UnsavedInput> read() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    if (QApplication::activeModalWidget())
        return UnsavedInput::modalOrSheet;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows)
        if (w->isVisible() && w->windowModality() == Qt::WindowModal)
            return UnsavedInput::modalOrSheet;
    for (const QWidget* w : windows)
        if (w->isVisible() && editsText(w->focusWidget()))
            return UnsavedInput::editingField;
    return std::nullopt;
}

} // namespace zorvik::UnsavedWindowInput
