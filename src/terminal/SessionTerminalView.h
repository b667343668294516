#pragma once

#include "catalog/NotificationSound.h"
#include "catalog/SettingsEnums.h"
#include "terminal/KeyPresses.h"
#include "terminal/TerminalEvents.h"
#include "terminalview/TerminalView.h"
#include "vt/input/KeyRewrite.h"

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QMessageBox;

namespace zorvik {

class LinkHintView;
class TerminalDesktop;

// The program's terminal widget: one per session and per quick terminal,
// made and owned by its SessionTerminalHost, which is its delegate (the
// bytes for the child, the grid's size, title and directory go there). The
// widget itself shows the configured cursor by focus, rings the bell as
// configured, handles keys, links, paste and drops, and reports to its
// session's TerminalEvents that it is shown in a window (once, at the size
// it shows, before the window's first frame), that it took the focus and
// what failed of a link. Main thread only.
class SessionTerminalView final : public TerminalView {
    Q_OBJECT
public:
    // `font` none: the bundled monospaced font at 13 points.
    SessionTerminalView(const std::optional<QFont>& font, const vt::TerminalOptions& options,
                        QWidget* parent = nullptr);
    ~SessionTerminalView() override;

    // Where the view reports to its session, and what it asks of it; held
    // weakly, none: nobody listens.
    void setEvents(TerminalEvents* events) { events_ = events; }
    TerminalEvents* events() const { return events_; }
    // Where links open and bells sound (held weakly; none: links and bell
    // sounds go nowhere).
    void setDesktop(TerminalDesktop* desktop) { desktop_ = desktop; }

    bool copyOnSelect = false;
    BellMode bellMode = BellMode::audible;
    QColor bellFlashColor = Qt::white;
    NotificationSound bellSound = NotificationSound::systemDefault;

    // The pane showing this view is the focused one; changing it re-applies
    // the cursor style.
    void setWantsFocus(bool wants);
    bool wantsFocus() const { return wantsFocus_; }

    // Output from the child, shown: as feed(), and the first paint after it
    // reports firstOutputDrawn.
    void showOutput(std::string_view bytes);
    // The child's output has been painted (for a shell, its first prompt).
    bool outputDrawn() const { return outputDrawn_; }
    bool readyFired() const { return readyFired_; }

    // After a screen was replayed into the engine: the restored scroll
    // position shown, the view's own size fitted again (when it shows; one
    // out of sight keeps the grid the screen came in), one refresh.
    void showReplayed();

    // The style shown while the view has focus (its steady form otherwise).
    void setConfiguredCursorStyle(vt::CursorShape style);
    vt::CursorShape configuredCursorStyle() const { return configuredCursorStyle_; }

    // ---- keys, links, paste and drops ----
    // The three application-wide monitors; installed once, never removed.
    // The key monitor records every key press of the application in
    // `presses`, which outlives it.
    static void installKeyRewriteMonitor(KeyPresses& presses);
    static void installFocusClickMonitor();
    static void installLinkHintMonitor();
    // The terminal view a widget belongs to (itself or its nearest enclosing
    // terminal view).
    static SessionTerminalView* enclosingView(QObject* from);
    // The process's hint owner is cleared: no hint is shown anywhere.
    static void clearLinkHint();
    // The view currently showing a link hint.
    static SessionTerminalView* linkHintOwner();

    // The URL a link's text stands for: a URL with a scheme, an absolute or
    // "~" path, or a path relative to the session's directory that exists
    // (a ":line" or ":line:column" suffix may follow). None: not a link.
    std::optional<QUrl> resolvedLink(const std::string& text) const;
    // The link under a point of the view, resolved as a click there would
    // resolve it (an explicit hyperlink first, else one found in the text);
    // none when there is none.
    std::optional<QUrl> linkUnder(QPoint viewPoint) const;
    // Opens a resolved link as Ctrl+click does: web and mail links at once,
    // anything else after asking.
    void openLink(const QUrl& url) { openResolved(url, {}); }
    // Looks for the link under a point of the view and shows its hint there.
    void updateLinkHint(QPoint viewPoint, Qt::KeyboardModifiers modifiers);
    // The hint label now shown, if any (tests and screenshots).
    QString linkHintText() const;
    std::optional<QPoint> linkHintCell() const { return linkHintCell_; }
    LinkHintView* linkHintView() const { return linkHint_; }
    // A drop of these local files: their names as shell words, pasted (see
    // pasteText) for an agent, followed by a space for a shell.
    void dropFiles(const std::vector<QString>& paths) override;
    // Asks before opening a link that is not a web or mail link.
    void confirmOpen(const QUrl& url, std::function<void()> action);

    // A flash overlay of the visual bell is showing.
    bool isFlashing() const { return flash_ != nullptr; }

signals:
    // Once, as the paint that first shows the child's output ends (for a
    // shell, its first prompt). Connect queued to act after the frame is
    // on screen.
    void firstOutputDrawn();
    // A link's confirmation has just been shown (it is open, not yet
    // answered).
    void linkConfirmationShown(QMessageBox* box);
    // The view is about to be shown, before it lays out or paints anything.
    // Sent by the view itself, so nothing hears it once its destruction has
    // begun (an event filter on the view would still see the focus and hide
    // events its QWidget part sends while it goes).
    void aboutToShow();

protected:
    // ---- TerminalView hooks ----
    void selectionChanged() override;
    void ringBell() override;
    void linkClicked(const vt::CellLink& link, Qt::KeyboardModifiers modifiers) override;

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class KeyRewriteMonitor;
    friend class LinkHintMonitor;

    void scheduleReady();
    static QEvent::Type readyCheckEvent();
    void readyCheck();
    void applyCursorStyle();
    void flash();
    void playBell(NotificationSound sound);
    void showLinkHint(const QString& text, QPoint cell);
    void removeLinkHint();
    // The hint hidden and its cell forgotten, so the next move looks again.
    void forgetLinkHint();
    void openResolved(const QUrl& url, Qt::KeyboardModifiers modifiers);
    // Every local file the drag brings.
    std::vector<QString> droppableFiles(const QMimeData* mime) const override;

    TerminalEvents* events_ = nullptr;
    TerminalDesktop* desktop_ = nullptr;
    // The child's output has reached the screen (output held for a live
    // update has not), and a paint has shown it since.
    bool outputFed_ = false;
    bool outputDrawn_ = false;
    bool readyFired_ = false;
    bool readyCheckPosted_ = false;
    vt::CursorShape configuredCursorStyle_ = vt::CursorShape::SteadyBlock;
    bool wantsFocus_ = false;
    LinkHintView* linkHint_ = nullptr;
    std::optional<QPoint> linkHintCell_;
    QWidget* flash_ = nullptr;
};

} // namespace zorvik
