#pragma once

#include "catalog/Theme.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QToolButton;

namespace zorvik {

class Session;
class SessionStore;
struct ShellActions;

// One session's pane: its terminal and, when several panes are shown, a
// header naming the session with its status, focusing it on a click and
// closing it with a button.
class PaneView : public QWidget {
    Q_OBJECT
public:
    PaneView(Session& session, SessionStore& store, const ShellActions& actions, bool showHeader, QWidget* parent);
    ~PaneView() override;

    const std::string& sessionID() const { return id_; }
    bool isFocused() const;
    bool showsHeader() const { return header_ != nullptr; }
    QWidget* header() const { return header_; }
    QWidget* terminal() const { return terminal_; }

    void setTheme(const Theme& theme);
    // Title, status and focus as they are now.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Session& session_;
    SessionStore& store_;
    const ShellActions& actions_;
    std::string id_;
    Theme theme_;
    QWidget* header_ = nullptr;
    QLabel* indicator_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QPointer<QWidget> terminal_;
};

} // namespace zorvik
