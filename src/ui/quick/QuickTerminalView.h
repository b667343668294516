#pragma once

#include "catalog/Theme.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace zorvik {

class ElidedPathLabel;
class Session;
class QuickTerminals;
class SessionStore;

// The open quick terminal below the panes: a header (title, the scratch
// shell's folder, a button that moves the shell to the focused session's
// folder, clear and close), a warning band while an agent runs in the
// scratch shell, and the scratch shell's terminal filling the rest.
//
// The terminal widget is borrowed from its session: `setTerminal` takes it
// in and hands the previous one back (hidden, without a parent), as the
// panes do. While shown, the view looks at the scratch shell twice a
// second (its folder and whether a program runs in it) so the folder and
// the follow button keep up with what is typed. Main thread; owned by the
// pane column.
class QuickTerminalView final : public QWidget {
    Q_OBJECT
public:
    QuickTerminalView(SessionStore& store, QuickTerminals& quickTerminals, const QColor& accent,
                      QWidget* parent = nullptr);
    ~QuickTerminalView() override;

    // `quick` may be none while a terminal is shown (a window without
    // sessions behind it, in tests); none for both empties the view.
    void setTerminal(Session* quick, QWidget* terminal);
    QWidget* terminal() const { return terminal_; }
    void setTheme(const Theme& theme);
    // Reads the store and the scratch shell again.
    void refresh();

    // `path` with the home folder written "~": home itself, or a path
    // inside it; anything else (a sibling that merely starts with the
    // same letters) unchanged.
    static std::string abbreviate(const std::string& path, const std::string& home);
    // The same with the user's home folder.
    static std::string abbreviate(const std::string& path);

    QWidget* header() const { return header_; }
    QWidget* banner() const { return banner_; }
    QToolButton* followButton() const { return follow_; }
    QToolButton* clearButton() const { return clear_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* promoteButton() const { return promote_; }
    // The folder as shown: abbreviated, then cut at its head to the room.
    QString shownDirectory() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Session* quick() const;
    // `text` moved just far enough to read on every shade of the header.
    QColor readable(const QColor& text) const;
    // The focused session whose folder the scratch shell could move to;
    // none when the button has nothing to offer or typing would reach a
    // program instead of the shell.
    Session* followTarget() const;
    void probeShell();
    void applyTheme();

    SessionStore& store_;
    QuickTerminals& quickTerminals_;
    QColor accent_;
    Theme theme_;
    QPointer<Session> quick_;
    QPointer<QWidget> terminal_;
    // The scratch shell has a child in the foreground, as last looked.
    bool shellBusy_ = false;
    QTimer* probe_;

    QWidget* header_;
    QWidget* filler_; // the empty area while no terminal is shown
    QLabel* icon_;
    QLabel* title_;
    QLabel* note_;
    ElidedPathLabel* directory_;
    QToolButton* follow_;
    QToolButton* clear_;
    QToolButton* close_;
    QWidget* banner_;
    QLabel* bannerIcon_;
    QLabel* bannerTitle_;
    QLabel* bannerBody_;
    QPushButton* promote_;
};

} // namespace zorvik
