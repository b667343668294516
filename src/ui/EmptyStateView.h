#pragma once

#include "catalog/Theme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace zorvik {

struct ShellActions;

// The pane area while no session is shown: "No sessions" and a button
// that starts one, both in the theme's colours.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const ShellActions& actions, QWidget* parent = nullptr);
    void setTheme(const Theme& theme);
    QPushButton* button() const { return button_; }

private:
    const ShellActions& actions_;
    QLabel* icon_;
    QLabel* text_;
    QPushButton* button_;
};

} // namespace zorvik
