#pragma once

#include "catalog/Theme.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace zorvik {

// The floating command panel's window: a 560-pixel wide rounded card with
// a field ("Run a command in a new Zorvik session…") and a hint line. It
// is a frameless, always-on-top tool window, drawn in the theme it was
// built with: rounded on a translucent background where the display
// composites windows, square and opaque where it does not (there the
// transparent corners would show black). Return hands the field's text to
// `onSubmit`, Escape calls `onCancel`. Main thread; the summon controller
// builds one per showing and deletes it when it hides.
class SummonPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;

    // `rounded`: none asks the display whether it composites.
    explicit SummonPanel(const Theme& theme, std::optional<bool> rounded = std::nullopt);
    bool rounded() const { return rounded_; }

    std::function<void(const QString& text)> onSubmit;
    std::function<void()> onCancel;

    QLineEdit* field() const { return field_; }
    const Theme& theme() const { return theme_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent*) override;

private:
    Theme theme_;
    bool rounded_;
    QLineEdit* field_;
};

} // namespace zorvik
