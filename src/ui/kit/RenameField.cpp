#include "ui/kit/RenameField.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace zorvik {

RenameField::RenameField(QWidget* owner, QString placeholder, QFont font, Where where)
    : owner_(owner), placeholder_(std::move(placeholder)), font_(std::move(font)), where_(std::move(where)) {
    owner_->installEventFilter(this);
}

RenameField::~RenameField() {
    editing_ = false;
    owner_->removeEventFilter(this);
    if (field_)
        field_->removeEventFilter(this);
}

void RenameField::place() {
    if (!field_ || !editing_)
        return;
    field_->setGeometry(where_(QFontMetricsF(field_->font()).height() + 2).toAlignedRect());
}

void RenameField::start(const QString& text, const QColor& color) {
    if (!field_) {
        field_ = new QLineEdit(owner_);
        field_->setFrame(false);
        field_->setPlaceholderText(placeholder_);
        field_->setFont(font_);
        field_->setStyleSheet("QLineEdit { background: transparent; padding: 0; margin: 0; }");
        field_->installEventFilter(this);
        connect(field_, &QLineEdit::returnPressed, this, &RenameField::commit);
    }
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, color);
    field_->setPalette(pal);
    field_->setText(text);
    editing_ = true;
    field_->show();
    QTimer::singleShot(0, field_, [guard = QPointer<QLineEdit>(field_)] {
        if (guard && guard->isVisible()) {
            guard->setFocus(Qt::OtherFocusReason);
            guard->selectAll();
        }
    });
}

void RenameField::commit() {
    if (!editing_)
        return;
    editing_ = false;
    const std::string text = field_->text().toStdString();
    field_->hide();
    emit committed(text);
    emit ended();
}

void RenameField::cancel() {
    if (!editing_)
        return;
    editing_ = false;
    field_->hide();
    emit ended();
}

bool RenameField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_ && event->type() == QEvent::Resize)
        place();
    if (watched == field_ && editing_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            commit(); // leaving the field keeps the typed name, like Return
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zorvik
