#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>

class QEvent;
class QLineEdit;
class QWidget;

namespace zorvik {

// A name renamed in place: the frameless, see-through field that stands
// over the drawn name, and the steps of one rename. start() fills the field
// with the present name and hands it the keyboard; Return or leaving the
// field keeps what was typed (`committed`), Escape drops it; either way the
// field hides and `ended` follows. The field is made at the first start, as
// a child of `owner`, which draws no name while editing(). The field stands
// where `where` says, asked with the height of one line of the field's text:
// at place() and whenever the owner is resized during a rename. A press of
// any button outside the owner (on another row or a header, which take no
// keyboard) keeps the typed text too, before the press acts. The owner
// holds this object as a member, so that a rename under way ends without a
// word when the owner goes. Main thread.
class RenameField final : public QObject {
    Q_OBJECT
public:
    using Where = std::function<QRectF(double lineHeight)>;

    RenameField(QWidget* owner, QString placeholder, QFont font, Where where);
    ~RenameField() override;

    bool editing() const { return editing_; }
    // None before the first start.
    QLineEdit* field() const { return field_; }
    // Sets the field where it stands now; nothing while no rename is under
    // way. For the owner once what `where` reads has changed.
    void place();

    // Shows the field with `text` in `color`; it takes the keyboard, all
    // selected, on the next turn, once the owner has placed it.
    void start(const QString& text, const QColor& color);
    // Keeps the typed text; nothing when no rename is under way.
    void commit();
    // Drops the typed text; nothing when no rename is under way.
    void cancel();

signals:
    void committed(const std::string& text);
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPresses(bool on);

    QWidget* owner_;
    QString placeholder_;
    QFont font_;
    Where where_;
    QLineEdit* field_ = nullptr;
    bool editing_ = false;
    QObject* outsidePresses_ = nullptr; // watches the application while editing
};

} // namespace zorvik
