#pragma once

#include "catalog/AppConfig.h"
#include "catalog/SettingsTable.h"
#include "ui/settings/SettingsPage.h"

#include <QCheckBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zorvik {

class SettingsSection;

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

// A toggle of the flag `setting` through `get` and `set`. A change the user
// makes is also recorded as "setting_changed" when the setting has a
// telemetry name (SettingsTable.h).
QCheckBox* toggle(SettingsPage& page, const QString& title, SettingId setting, std::function<bool()> get,
                  std::function<void(bool)> set);
// The toggle of the flag setting `id`, read and written through the
// settings.
template <SettingId id>
QCheckBox* flag(SettingsPage& page, const QString& title) {
    AppConfig& c = page.config;
    return toggle(page, title, id, [&c] { return c.get<id>(); }, [&c](bool v) { c.set<id>(v); });
}

// Adds `control` as a row of `section` found by `keywords`, named
// "row.<key>" after the setting it shows.
void addSettingRow(SettingsSection& section, QWidget* control, std::string keywords, std::string_view key);
// The same with a caption under the control; gives the caption.
QLabel* addCaptionedSettingRow(SettingsSection& section, QWidget* control, const QString& caption,
                               std::string keywords, std::string_view key);

// The toggle of flag `id` as a row of `section`, plain or captioned.
template <SettingId id>
QCheckBox* addFlagRow(SettingsSection& section, SettingsPage& page, const QString& title, std::string keywords) {
    QCheckBox* box = flag<id>(page, title);
    addSettingRow(section, box, std::move(keywords), settingDescriptor(id).key);
    return box;
}
template <SettingId id>
QLabel* addCaptionedFlagRow(SettingsSection& section, SettingsPage& page, const QString& title, const QString& caption,
                            std::string keywords) {
    return addCaptionedSettingRow(section, flag<id>(page, title), caption, std::move(keywords),
                                  settingDescriptor(id).key);
}
// A picker of `options`; a stored value that is none of them is shown as an
// extra option of its own rather than replaced.
QComboBox* picker(SettingsPage& page, std::vector<Option> options, std::function<std::string()> get,
                  std::function<void(const std::string&)> set);
// A text field bound to a text setting, and the note to show under it
// that says why the settings refused the last text given for it (the same
// sentence the control socket answers with). The caller lays both out.
struct TextField {
    QLineEdit* field = nullptr;
    QLabel* refusal = nullptr; // hidden while the setting took what it was given

    // Shows why the setting kept its value; hides the note when it did not.
    void say(const AppConfig::Refusal& why) const;
};
// A text field that writes every keystroke. A text the settings refuse
// (`set` gives the sentence), typed or pasted, does not stay in the field:
// it shows the setting again, and the sentence shows under it until a
// text is taken again or the setting changes elsewhere.
TextField textField(SettingsPage& page, std::function<std::string()> get,
                    std::function<AppConfig::Refusal(const std::string&)> set);
SettingsStepper* stepper(SettingsPage& page, std::function<QString(double)> label, double minimum, double maximum,
                         double step, std::function<double()> get, std::function<void(double)> set);

} // namespace SettingsControls
} // namespace zorvik
