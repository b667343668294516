#pragma once

#include "models/Layout.h"
#include "catalog/Theme.h"

#include <QWidget>

#include <vector>

namespace zorvik {

class PaneView;
class SessionStore;
struct ShellActions;

// The pane area: draws the store's pane tree, a split for every branch
// (first child left or on top, with a draggable divider) and a pane for
// every leaf whose session exists; a leaf naming no session is an empty,
// transparent area.
class LayoutView : public QWidget {
    Q_OBJECT
public:
    LayoutView(const Layout& layout, SessionStore& store, const ShellActions& actions, bool showHeaders,
               const Theme& theme, QWidget* parent = nullptr);

    const std::vector<PaneView*>& panes() const { return panes_; }
    void setTheme(const Theme& theme);
    void refresh();

private:
    QWidget* build(const Layout& node, QWidget* parent);

    SessionStore& store_;
    const ShellActions& actions_;
    bool showHeaders_;
    Theme theme_;
    std::vector<PaneView*> panes_;
};

} // namespace zorvik
