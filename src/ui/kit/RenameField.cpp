#include "ui/kit/RenameField.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace zorvik {

namespace {

// Ends a rename by a press outside its owner, before the press is handled:
// a click on something that takes no keyboard would leave the field with
// it. Presses on the owner are the owner's to handle (its field among
// them), and so are those in a popup (the field's own menu).
class OutsidePresses final : public QObject {
public:
    OutsidePresses(RenameField& rename, QWidget& owner) : QObject(&rename), rename_(rename), owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w != &owner_ && !owner_.isAncestorOf(w) && w->window()->windowType() != Qt::Popup)
                rename_.commit();
        }
        return false;
    }

private:
    RenameField& rename_;
    QWidget& owner_;
};

} // namespace

RenameField::RenameField(QWidget* owner, QString placeholder, QFont font, Where where)
    : owner_(owner), placeholder_(std::move(placeholder)), font_(std::move(font)), where_(std::move(where)) {
    owner_->installEventFilter(this);
}

RenameField::~RenameField() {
    editing_ = false;
    watchPresses(false);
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
    watchPresses(true);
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
    watchPresses(false);
    const std::string text = field_->text().toStdString();
    field_->hide();
    emit committed(text);
    emit ended();
}

void RenameField::cancel() {
    if (!editing_)
        return;
    editing_ = false;
    watchPresses(false);
    field_->hide();
    emit ended();
}

void RenameField::watchPresses(bool on) {
    if (on && !outsidePresses_) {
        outsidePresses_ = new OutsidePresses(*this, *owner_);
        qApp->installEventFilter(outsidePresses_);
    } else if (!on && outsidePresses_) {
        // Maybe from inside its own filter: it goes once that is through.
        if (qApp)
            qApp->removeEventFilter(outsidePresses_);
        outsidePresses_->deleteLater();
        outsidePresses_ = nullptr;
    }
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
