#pragma once

#include "ui/kit/ThemedPanel.h"

#include <QToolButton>

namespace zorvik {

class AppConfig;
class SessionStore;
class SidebarCommands;

// The header's "New Session" control: a click starts a plain session at
// once; its arrow opens every other way to start one, built afresh at
// each opening.
class NewSessionButton final : public QToolButton, private ThemedPanel {
    Q_OBJECT
public:
    NewSessionButton(SessionStore& store, AppConfig& config, SidebarCommands& commands, QWidget* parent = nullptr);

    // Fills `menu` with the items of the arrow menu as they are now.
    void buildMenu(QMenu& menu);

private:
    void applyTheme() override;

    SessionStore& store_;
    AppConfig& config_;
    SidebarCommands& commands_;
};

} // namespace zorvik
