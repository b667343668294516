#pragma once

#include "catalog/SettingsTable.h"
#include "ui/settings/SettingsPage.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zorvik {

// A value moved by buttons in fixed steps between two bounds, with its
// label: "Scrollback: 10000 lines". The shown value is the setting's, even
// outside the bounds (a value set elsewhere stays as set); a step starts
// from it and lands within the bounds. Up and Down step while it has the
// keyboard focus. `stepped` carries the user's new value.
class SettingsStepper : public QWidget {
    Q_OBJECT
public:
    SettingsStepper(std::function<QString(double)> label, double minimum, double maximum, double step,
                    QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    QString text() const;
    // Steps as a press of "+" (1) or "−" (-1) does.
    void stepBy(int steps);
    bool canStepUp() const { return value_ < maximum_; }
    bool canStepDown() const { return value_ > minimum_; }

signals:
    void stepped(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void display();

    std::function<QString(double)> label_;
    double minimum_, maximum_, step_;
    double value_ = 0;
    QLabel* text_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* up_ = nullptr;
};

// Controls bound two ways to one setting: each shows the setting through a
// refresher of the page and writes it only when the user moves it.
namespace SettingsControls {

struct Option {
    QString label;
    std::string value;
};

// The option labels of the enumerated pickers: each word's first letter
// in capitals ("audible" → "Audible").
QString capitalizedWords(std::string_view value);

QCheckBox* toggle(SettingsPage& page, const QString& title, std::function<bool()> get,
                  std::function<void(bool)> set);
// A toggle that also records "setting_changed" under the setting's
// telemetry name (SettingsTable.h) when the user changes it.
QCheckBox* tracked(SettingsPage& page, const QString& title, SettingId setting, std::function<bool()> get,
                   std::function<void(bool)> set);
// A picker of `options`; a stored value that is none of them is shown as an
// extra option of its own rather than replaced.
QComboBox* picker(SettingsPage& page, std::vector<Option> options, std::function<std::string()> get,
                  std::function<void(const std::string&)> set);
// A text field that writes every keystroke. A text the settings refuse
// (`set` gives the sentence) stays in the field unstored, and the sentence
// shows beside it until a text is taken again.
QLineEdit* textField(SettingsPage& page, std::function<std::string()> get,
                     std::function<std::optional<std::string>(const std::string&)> set);
SettingsStepper* stepper(SettingsPage& page, std::function<QString(double)> label, double minimum, double maximum,
                         double step, std::function<double()> get, std::function<void(double)> set);

} // namespace SettingsControls
} // namespace zorvik
