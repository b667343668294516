#pragma once

#include "catalog/NotificationSound.h"
#include "catalog/SettingsEnums.h"
#include "terminal/MovableTerminal.h"
#include "terminal/KeyPresses.h"
#include "terminal/PtyProcess.h"
#include "terminal/TerminalEvents.h"
#include "terminalview/TerminalView.h"
#include "terminalview/TerminalViewDelegate.h"
#include "vt/input/KeyRewrite.h"

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QMessageBox;

namespace zorvik {

struct ScreenSnapshot;

class LinkHintView;
class TerminalDesktop;

// The program's terminal view: one per session and per quick terminal. It
// is its own emulator delegate and its process's delegate, owns the
// session's PtyProcess, starts the child once it is shown in a window (with
// the size it is shown at, before the window's first frame),
// keeps the pseudo-terminal's size in step, shows the configured cursor by
// focus, rings the bell as configured, and reports title, directory, input,
// focus and exit to its session's TerminalEvents. Keys, links, paste and drops are handled here too.
// Main thread only.
class SessionTerminalView final : public TerminalView,
                                 public TerminalViewDelegate,
                                 public PtyProcessDelegate,
                                 public MovableTerminal {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    // `font` none: the bundled monospaced font at 13 points.
    SessionTerminalView(const std::optional<QFont>& font, const vt::TerminalOptions& options,
                       QWidget* parent = nullptr);
    ~SessionTerminalView() override;

    // ---- fields the session and the store wire ----
    PtyProcess& process() override { return process_; }
    const PtyProcess& process() const { return process_; }
    // Where the view reports to its session, and what it asks of it; held
    // weakly, none: nobody listens.
    void setEvents(TerminalEvents* events) { events_ = events; }
    TerminalEvents* events() const { return events_; }
    // Where links open and bells sound (held weakly; none: links and bell
    // sounds go nowhere).
    void setDesktop(TerminalDesktop* desktop) { desktop_ = desktop; }
    // While set, every byte meant for the child goes here instead.
    std::function<void(std::string_view)> replyInterceptor;
    // While present, output from the child accumulates here instead of
    // changing the screen.
    std::optional<std::string> heldOutput;

    bool copyOnSelect = false;
    BellMode bellMode = BellMode::audible;
    QColor bellFlashColor = Qt::white;
    NotificationSound bellSound = NotificationSound::systemDefault;

    // The pane showing this view is the focused one; changing it re-applies
    // the cursor style.
    void setWantsFocus(bool wants);
    bool wantsFocus() const { return wantsFocus_; }

    Clock::time_point lastOutputAt() const { return lastOutputAt_; }
    // The child's output has been painted (for a shell, its first prompt).
    bool outputDrawn() const { return outputDrawn_; }
    bool readyFired() const { return readyFired_; }
    // The window size the child was started with (none: no child started
    // here), and how many size changes reached it since.
    const std::optional<PtyWindowSize>& startedWithSize() const { return startedWithSize_; }
    int sizeChangesSent() const { return sizeChangesSent_; }

    // The style shown while the view has focus (its steady form otherwise).
    void setConfiguredCursorStyle(vt::CursorShape style);
    vt::CursorShape configuredCursorStyle() const { return configuredCursorStyle_; }

    // Forks the child: argv is `executable` followed by `args`; `environment`
    // holds "NAME=value" entries. Nothing when a child already runs. A child
    // that cannot start leaves one line on the screen saying why, and the
    // session is told.
    void startProcess(const std::string& executable, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      const std::optional<std::string>& currentDirectory);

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
    // Looks for the link under a point of the view and shows its hint there.
    void updateLinkHint(QPoint viewPoint, Qt::KeyboardModifiers modifiers);
    // The hint label now shown, if any (tests and screenshots).
    QString linkHintText() const;
    std::optional<QPoint> linkHintCell() const { return linkHintCell_; }
    LinkHintView* linkHintView() const { return linkHint_; }
    // A drop of these local files: their names as shell words, pasted (see
    // pasteText) for an agent, followed by a space for a shell.
    void dropFiles(const std::vector<QString>& paths);
    // Asks before opening a link that is not a web or mail link.
    void confirmOpen(const QUrl& url, std::function<void()> action);

    // A flash overlay of the visual bell is showing.
    bool isFlashing() const { return flash_ != nullptr; }

    // ---- PtyProcessDelegate ----
    PtyWindowSize ptyWindowSize() override;
    void ptyDidRead(std::string_view data) override;
    void ptyDidExit() override;

    // The path for bytes to the child (typed keys, answers, paste, drops).
    void send(std::string_view bytes) override;
    void sendKey(std::string_view bytes, const vt::KeyEvent& key) override;
    // Answers to queries, dropped once PtyProcess::maxQueuedInput bytes wait
    // for a program that does not read them.
    void sendReply(std::string_view bytes) override;

    // ---- carried to another process and back (SessionTerminalViewMoving.cpp) ----
    QObject* lifetimeObject() override { return this; }
    // The screen as a snapshot keeping at most `scrollback` scrollback lines;
    // the mode probe's answers never reach the child.
    ScreenSnapshot takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) override;
    void holdOutput() override;
    // A snapshot replayed into this fresh view, before held output is fed.
    void restoreSnapshot(const ScreenSnapshot& snapshot) override;
    std::unique_ptr<vt::Terminal> blankScreenEngine() override { return blankEngine(); }
    void adoptRestoredEngine(std::unique_ptr<vt::Terminal> engine) override;
    void releaseHeldOutput() override;
    void nudgeRedraw() override;
    void showNote(const std::string& text) override;
    void restoreWhenNeeded(std::function<void()> rebuild) override;
    void restoreNow() override;
    void screenComesLater() override;
    bool awaitsScreen() const override { return screenToCome_; }
    // Runs `then` once the screen is whole: at once, or, while a screen is
    // still to come, after its restore (or after it is given up). A view destroyed first runs it on a later main-queue turn.
    void whenScreenWhole(std::function<void()> then);
    // Empties the scrollback as a program's "erase saved lines" would; with
    // a screen still to come, once it is restored, after the output held
    // until now.
    void clearScrollback();
    // The delay between the nudge's two size changes.
    static constexpr std::chrono::milliseconds nudgeRestoreDelay{60};

signals:
    // Once, as the paint that first shows the child's output ends (for a
    // shell, its first prompt). Connect queued to act after the frame is
    // on screen.
    void firstOutputDrawn();
    // A link's confirmation has just been shown (it is open, not yet
    // answered).
    void linkConfirmationShown(QMessageBox* box);

protected:
    // ---- TerminalViewDelegate ----
    void sizeChanged(TerminalView& view, int columns, int rows) override;
    void titleChanged(TerminalView& view, std::string_view title) override;
    void workingDirectoryChanged(TerminalView& view, std::string_view directory) override;
    void sendToChild(TerminalView& view, std::string_view bytes) override;
    void openLink(TerminalView& view, std::string_view link, std::string_view parameters) override;
    void bell(TerminalView& view) override;
    void clipboardCopy(TerminalView& view, std::string_view bytes) override;
    std::optional<std::string> clipboardRead(TerminalView& view) override;

    // ---- TerminalView hooks ----
    void selectionChanged() override;
    void ringBell() override;
    void linkClicked(const vt::CellLink& link, Qt::KeyboardModifiers modifiers) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class KeyRewriteMonitor;
    friend class LinkHintMonitor;

    void sendInput(std::string_view bytes, const vt::KeyEvent* pressed);

    // A live update's rebuild of this screen that waits until it is needed.
    std::function<void()> pendingRebuild_;
    // A live update's screen not here yet, what waits for it, and where in
    // the held output a scrollback clear was asked meanwhile.
    bool screenToCome_ = false;
    std::vector<std::function<void()>> screenWaiters_;
    std::optional<std::size_t> clearInHeldOutput_;
    // After a replay: the restored scroll position shown, the view's own
    // size fitted, one refresh.
    void showReplayed();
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
    void startFailed(const std::string& executable, const std::string& reason);
    static std::vector<QString> localFiles(const QMimeData* mime);
    // A drag of local files is taken as a copy; false: it is not one.
    static bool acceptFileDrag(QDragMoveEvent* event);

    PtyProcess process_;
    TerminalEvents* events_ = nullptr;
    TerminalDesktop* desktop_ = nullptr;
    Clock::time_point lastOutputAt_;
    // The child's output has reached the screen (output held for a live
    // update has not), and a paint has shown it since.
    bool outputFed_ = false;
    bool outputDrawn_ = false;
    bool readyFired_ = false;
    bool readyCheckPosted_ = false;
    std::optional<PtyWindowSize> startedWithSize_;
    int sizeChangesSent_ = 0;
    vt::CursorShape configuredCursorStyle_ = vt::CursorShape::SteadyBlock;
    bool wantsFocus_ = false;
    // Keys typed before the child starts (a quick terminal takes the
    // keyboard while its shell is still being set up): written to the child
    // as soon as it runs. Once a child has been tried nothing is kept.
    std::string typedAhead_;
    bool childTried_ = false;
    static constexpr std::size_t typedAheadLimit = 64 * 1024;
    LinkHintView* linkHint_ = nullptr;
    std::optional<QPoint> linkHintCell_;
    QWidget* flash_ = nullptr;
};

} // namespace zorvik
