#include "ui/kit/RenameField.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace zorvik::RenameField {

QLineEdit* create(QWidget* owner, const QString& placeholder, const QFont& font) {
    auto* field = new QLineEdit(owner);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setFont(font);
    field->setStyleSheet("QLineEdit { background: transparent; padding: 0; margin: 0; }");
    field->installEventFilter(owner);
    return field;
}

void prepare(QLineEdit* field, const QString& text, const QColor& color) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, color);
    field->setPalette(pal);
    field->setText(text);
}

void present(QLineEdit* field) {
    field->show();
    QTimer::singleShot(0, field, [guard = QPointer<QLineEdit>(field)] {
        if (guard && guard->isVisible()) {
            guard->setFocus(Qt::OtherFocusReason);
            guard->selectAll();
        }
    });
}

} // namespace zorvik::RenameField
