/*
 * Builds the controls of the settings form and ties each to a get and a set function, so the
 * setting itself stays outside the widget. Values come in through page.onRefresh callbacks that
 * pull from get, and go out through signals that Qt or SettingsStepper sends for the user's own
 * actions, so a refresh does not write back through set. Row helpers then place a finished control
 * in a section under a name made from its key.
 */
#include "ui/settings/SettingsControls.h"

#include "models/SessionStore.h"
#include "platform/QtText.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace zorvik {

SettingsStepper::SettingsStepper(std::function<QString(double)> label, double minimum, double maximum, double step,
                                 QWidget* parent)
    : QWidget(parent), label_(std::move(label)), minimum_(minimum), maximum_(maximum), step_(step) {
    // The stepper as a whole takes the focus and its buttons refuse it, so after a click or a Tab
    // the keys still reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* line = rowLayout(this, {}, 4);
    text_ = new QLabel(this);
    text_->setObjectName("stepperText");
    line->addWidget(text_, 1);
    down_ = new QToolButton(this);
    down_->setObjectName("stepDown");
    down_->setText(QString::fromUtf8("−"));
    down_->setFocusPolicy(Qt::NoFocus);
    // Holding the button repeats clicked, so each repeat is a full step that emits stepped.
    down_->setAutoRepeat(true);
    up_ = new QToolButton(this);
    up_->setObjectName("stepUp");
    up_->setText("+");
    up_->setFocusPolicy(Qt::NoFocus);
    up_->setAutoRepeat(true);
    line->addWidget(down_);
    line->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    display();
}

// Neither clamps nor emits: an out-of-range setting is shown as it stands, and a refresh is not
// echoed as a user's step.
void SettingsStepper::setValue(double value) {
    value_ = value;
    display();
}

QString SettingsStepper::text() const { return text_->text(); }

void SettingsStepper::stepBy(int steps) {
    // Keys still arrive at a limit where the button is disabled; returning here keeps them from
    // emitting stepped with nothing changed.
    if ((steps > 0 && !canStepUp()) || (steps < 0 && !canStepDown()))
        return;
    // The last step may be a short one: with a maximum of 10 and a step of 4, going up from 8
    // gives 10, and going down again gives 6, not 8.
    value_ = std::clamp(value_ + steps * step_, minimum_, maximum_);
    display();
    emit stepped(value_);
}

// Unused keys go to the base class, which ignores them so that the parent widget can act on them.
void SettingsStepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Plus)
        stepBy(1);
    else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Minus)
        stepBy(-1);
    else
        QWidget::keyPressEvent(event);
}

// The keyboard's place is drawn as the style draws any focused control.
void SettingsStepper::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Frames the label only, two pixels wider on each side, and leaves the buttons outside.
    option.rect = text_->geometry().adjusted(-2, 0, 2, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void SettingsStepper::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SettingsStepper::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Must follow every change of value_, since the buttons' enabled state depends on it as much as
// the text does.
void SettingsStepper::display() {
    text_->setText(label_(value_));
    down_->setEnabled(canStepDown());
    up_->setEnabled(canStepUp());
}

namespace SettingsControls {

// Only white space starts a new word, and the other letters keep their case: "plan mode" becomes
// "Plan Mode", "read-only" becomes "Read-only" and "2nd" stays as it is.
QString capitalizedWords(std::string_view value) {
    QString out = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

QCheckBox* toggle(SettingsPage& page, const QString& title, SettingId setting, std::function<bool()> get,
                  std::function<void(bool)> set) {
    auto* box = new QCheckBox(SettingsWidgets::literal(title));
    page.onRefresh([box, get] { box->setChecked(get()); });
    SessionStore* store = &page.store;
    // Looked up once, as the box is built; a setting without a telemetry tag is stored but records
    // no event.
    const std::optional<Setting> tag = settingDescriptor(setting).telemetry;
    // clicked: the user's click or key only, never a refresh.
    QObject::connect(box, &QCheckBox::clicked, box, [get, set, store, tag](bool on) {
        // The box may lag behind the setting; a click that only catches up with it neither stores
        // nor records anything.
        if (on == get())
            return;
        set(on);
        if (tag)
            store->recordEvent(TelemetryEvent::SettingChanged{*tag, on});
    });
    return box;
}

void addSettingRow(SettingsSection& section, QWidget* control, std::string keywords, std::string_view key) {
    section.addRow(control, std::move(keywords))
        ->setObjectName("row." + qs(key));
}

// The caption is returned so that the caller can change its text later. Control and caption share
// one block, which makes them a single row.
QLabel* addCaptionedSettingRow(SettingsSection& section, QWidget* control, const QString& caption,
                               std::string keywords, std::string_view key) {
    auto* block = new QWidget;
    auto* column = columnLayout(block, {}, 2);
    control->setParent(block);
    column->addWidget(control);
    QLabel* note = SettingsWidgets::caption(caption, block);
    column->addWidget(note);
    addSettingRow(section, block, std::move(keywords), key);
    return note;
}

QComboBox* picker(SettingsPage& page, std::vector<Option> options, std::function<std::string()> get,
                  std::function<void(const std::string&)> set) {
    auto* combo = new QComboBox;
    // Sized for about 12 characters instead of the longest option, so a long label does not widen
    // the form.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    for (const Option& o : options)
        combo->addItem(o.label, QString::fromStdString(o.value));
    // Items from this index on are not options but a stored value that matched none of them.
    const int fixed = combo->count();
    page.onRefresh([combo, get, fixed] {
        const QString value = QString::fromStdString(get());
        // Removing and adding items moves the current index, which would otherwise signal changes
        // nobody made.
        QSignalBlocker quiet(combo);
        // Drops the extra entry of the last refresh. With three options, an unknown value sits at
        // index 3 and is removed here before the search, so such entries do not pile up.
        while (combo->count() > fixed)
            combo->removeItem(fixed);
        int at = combo->findData(value);
        if (at < 0) {
            combo->addItem(value, value);
            at = combo->count() - 1;
        }
        combo->setCurrentIndex(at);
    });
    // activated: the user's choice only.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, get, set](int index) {
        // The item's data is what gets stored, not its label; choosing the value already set does
        // nothing.
        const std::string value = combo->itemData(index).toString().toStdString();
        if (value != get())
            set(value);
    });
    return combo;
}

// An empty refusal clears and hides the line. Const, because the lambdas in textField() call it on
// their captured copies.
void TextField::say(const AppConfig::Refusal& why) const {
    refusal->setText(why ? QString::fromStdString(*why) : QString());
    refusal->setVisible(why.has_value());
}

TextField textField(SettingsPage& page, std::function<std::string()> get,
                    std::function<AppConfig::Refusal(const std::string&)> set) {
    TextField made{new QLineEdit, SettingsWidgets::caption({})};
    made.refusal->setObjectName("refusal");
    made.refusal->hide();
    page.onRefresh([made, get] {
        const QString value = QString::fromStdString(get());
        // Setting the same text again would throw the cursor to the end while the user types.
        // Leaving early also keeps a refusal on show, since the field already holds the setting
        // again by then.
        if (made.field->text() == value)
            return;
        made.field->setText(value);
        made.say(std::nullopt);
    });
    // textEdited is not sent for setText, so putting the old text back below does not call this
    // again.
    QObject::connect(made.field, &QLineEdit::textEdited, made.field, [made, get, set](const QString& text) {
        const AppConfig::Refusal refused = set(text.toStdString());
        made.say(refused);
        if (!refused)
            return;
        // The field shows the setting again, the cursor where the refused
        // text began.
        const QString kept = QString::fromStdString(get());
        // Must be read before setText moves the cursor. Typing x in the middle of "8080" gives
        // "80x80" with the cursor at 3; the text is one longer than the kept one, so 3 - 1 puts it
        // back at 2. A refused deletion makes the difference negative and moves the cursor right.
        const qsizetype cursor = made.field->cursorPosition() - (text.size() - kept.size());
        made.field->setText(kept);
        made.field->setCursorPosition(int(std::clamp<qsizetype>(cursor, 0, kept.size())));
    });
    return made;
}

SettingsStepper* stepper(SettingsPage& page, std::function<QString(double)> label, double minimum, double maximum,
                         double step, std::function<double()> get, std::function<void(double)> set) {
    auto* s = new SettingsStepper(std::move(label), minimum, maximum, step);
    page.onRefresh([s, get] { s->setValue(get()); });
    // Each step is stored at once, including those repeated while a button is held.
    QObject::connect(s, &SettingsStepper::stepped, s, [set](double v) { set(v); });
    return s;
}

} // namespace SettingsControls
} // namespace zorvik
