#pragma once

#include "terminal/MovableTerminal.h"
#include "terminal/PtyProcess.h"
#include "terminal/SessionTerminal.h"
#include "terminalview/TerminalViewDelegate.h"

#include <QFont>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class FontComparisons;
class SharedGlyphs;
class ShellSweeps;
class KeyPresses;
class SessionTerminalView;
class TerminalDesktop;

// A session's terminal: the pseudo-terminal process running its child, the
// widget showing it (SessionTerminalView), and what a live update carries
// of both. It starts the child with the size the view is shown at, keeps
// the pseudo-terminal's size in step with the view, writes every byte meant
// for the child (keys typed before the child runs are kept for it), feeds
// the child's output to the view or holds it, and reports title, directory,
// input and exit to its session's TerminalEvents. The view reports what
// happens on screen (shown, focused, links) to the same events itself.
//
// The host owns the view; the window puts it into a pane (viewOf) and must
// take it out again (setParent(nullptr)) before it deletes the pane, so the
// screen and the child survive any rebuilding of the window. Main thread
// only.
class SessionTerminalHost final : public QObject,
                                  public SessionTerminal,
                                  public MovableTerminal,
                                  public PtyProcessDelegate,
                                  private TerminalViewDelegate {
    Q_OBJECT
public:
    // The view draws with `font` (none: the bundled monospaced font at 13
    // points); its links and bells go to `desktop` (none: nowhere), which
    // outlives it. The child's output is handed over in `turns`, and a
    // closed child's processes are swept by `sweeps`, each shared by every
    // terminal and outliving them.
    SessionTerminalHost(const std::optional<QFont>& font, const vt::TerminalOptions& options,
                        TerminalDesktop* desktop, OutputTurns& turns, ShellSweeps& sweeps);
    // A session's terminal as the store makes it, with its fixed options;
    // its view keeps what comparing fonts finds in `fonts` and its glyph
    // images in `glyphs` (none: its own), which outlive it.
    SessionTerminalHost(const SessionTerminalOptions& options, TerminalDesktop& desktop, OutputTurns& turns,
                        ShellSweeps& sweeps, FontComparisons* fonts = nullptr, SharedGlyphs* glyphs = nullptr);
    ~SessionTerminalHost() override;

    // The widget; the host made it and it stays until the host goes (unless
    // a pane was deleted with it inside).
    SessionTerminalView& view();
    const SessionTerminalView& view() const;
    // The widget of a terminal made by this class, for the window's panes
    // and scrolling; none for any other terminal (one without a view) or
    // once the view is gone.
    static SessionTerminalView* viewOf(SessionTerminal& terminal);

    // The factory the store installs: every session gets one of these,
    // its links and bells going to `desktop`, its output handed over in
    // `turns`, its closed child swept by `sweeps`. With `fonts`, the views share what comparing fonts finds, so
    // only the first view drawing a font at a size compares it; with
    // `glyphs`, they share glyph images, so a glyph is rasterised once for
    // all the views showing it at one size and scale.
    static SessionTerminalFactory factory(TerminalDesktop& desktop, OutputTurns& turns, ShellSweeps& sweeps,
                                          FontComparisons* fonts = nullptr, SharedGlyphs* glyphs = nullptr);
    // The terminal views' three application-wide monitors (key rewrites,
    // focus on click, link hints); installed once, after launch. Every key
    // press is recorded in `presses`.
    static void installEventMonitors(KeyPresses& presses);

    // While set, every byte meant for the child goes here instead.
    std::function<void(std::string_view)> replyInterceptor;
    // While present, output from the child accumulates here instead of
    // changing the screen.
    std::optional<std::string> heldOutput;

    // The window size the child was started with (none: no child started
    // here), and how many size changes reached it since.
    const std::optional<PtyWindowSize>& startedWithSize() const { return startedWithSize_; }
    int sizeChangesSent() const { return sizeChangesSent_; }

    // ---- SessionTerminal ----
    void setEvents(TerminalEvents* events) override;
    void applyLiveSettings(const SessionTerminalSettings& settings) override;
    // A child that cannot start leaves one line on the screen saying why,
    // and the session is told.
    void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::optional<std::string>& currentDirectory) override;
    void sendAsTyped(std::string_view bytes) override;
    InputState inputState() const override;
    Scheduler::Ticket promiseInput(std::function<void()> sendNow) override;
    bool hasRoomForInput(std::size_t bytes) const override;
    bool isProcessRunning() const override;
    pid_t shellPid() const override;
    Clock::time_point lastOutputAt() const override { return lastOutputAt_; }
    void terminate() override;
    std::optional<SessionTermination::HangUpTarget> endForQuit() override;
    std::size_t unreadInputBytes() const override;
    bool hasComposingText() const override;
    MovableTerminal* movable() override { return this; }
    // Gives the view the keyboard focus of its window (nothing once the
    // view is gone).
    void focusInWindow() override;
    // Empties the scrollback as a program's "erase saved lines" (ED 3)
    // would: the screen stays, the view redraws and resets its scrolling.
    // With a screen still to come, once it is restored, after the output
    // held until now.
    void clearScrollback() override;
    // A view gone first runs `then` on a later main-queue turn.
    void whenScreenWhole(std::function<void()> then) override;
    std::vector<std::optional<std::string>> screenRowTexts() const override;
    std::string bufferText() const override;
    void forEachBufferLine(const std::function<bool(std::string_view line)>& visit) const override;

    // ---- MovableTerminal (SessionTerminalHostMoving.cpp) ----
    PtyProcess& process() override { return process_; }
    // The view: a terminal whose view is gone is carried no further.
    QObject* lifetimeObject() override;
    // The mode probe's answers never reach the child.
    ScreenSnapshot takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) override;
    // While the engine is lent, whatever would change the screen waits
    // with the held output: a note, a scrollback clear, a release; reads
    // that can wait (whenScreenWhole) wait for the engine too.
    std::unique_ptr<vt::Terminal> lendEngine() override;
    std::unique_ptr<vt::Terminal> returnEngine(std::unique_ptr<vt::Terminal> engine) override;
    void holdOutput() override;
    void restoreSnapshot(const ScreenSnapshot& snapshot) override;
    std::unique_ptr<vt::Terminal> blankScreenEngine() override;
    void adoptRestoredEngine(std::unique_ptr<vt::Terminal> engine) override;
    void releaseHeldOutput() override;
    void showAnsweredOutput(std::string_view bytes) override;
    void nudgeRedraw() override;
    void showNote(const std::string& text) override;
    std::string handOverInput() override;
    void restoreWhenNeeded(std::function<void()> rebuild) override;
    void restoreNow() override;
    void screenComesLater() override;
    bool awaitsScreen() const override { return screenToCome_; }
    // The delay between the nudge's two size changes.
    static constexpr std::chrono::milliseconds nudgeRestoreDelay{60};
    // Held output shown in one turn, beside what arrived since the turn
    // before: a millisecond or two of the engine's work.
    static constexpr std::size_t heldSliceBytes = 512 * 1024;

    // ---- PtyProcessDelegate ----
    PtyWindowSize ptyWindowSize() override;
    void ptyDidRead(std::string_view data) override;
    bool ptyOutputShown() const override;
    void ptyDidExit() override;

private:
    // ---- TerminalViewDelegate ----
    void sizeChanged(TerminalView& view, int columns, int rows) override;
    void titleChanged(TerminalView& view, std::string_view title) override;
    void workingDirectoryChanged(TerminalView& view, std::string_view directory) override;
    void sendToChild(TerminalView& view, std::string_view bytes) override;
    void sendKeyToChild(TerminalView& view, std::string_view bytes, const vt::KeyEvent& key) override;
    void sendReplyToChild(TerminalView& view, std::string_view bytes) override;
    void clipboardCopy(TerminalView& view, std::string_view bytes) override;
    std::optional<std::string> clipboardRead(TerminalView& view) override;

    // Typed input, or with `reply` the emulator's answer to a query.
    void sendInput(std::string_view bytes, const vt::KeyEvent* pressed, bool reply = false);
    // Runs a restore left for later (restoreNow); the reads that need the
    // whole screen call it too.
    void runPendingRebuild() const;
    void startFailed(const std::string& executable, const std::string& reason);
    // What waits for the screen runs on a later main-queue turn: the view
    // or the terminal is gone.
    void giveUpScreenWaiters();

    QPointer<SessionTerminalView> view_;
    PtyProcess process_;
    ShellSweeps& sweeps_;
    TerminalEvents* events_ = nullptr;
    Clock::time_point lastOutputAt_;
    std::optional<PtyWindowSize> startedWithSize_;
    int sizeChangesSent_ = 0;
    // Keys typed before the child starts (a quick terminal takes the
    // keyboard while its shell is still being set up): written to the child
    // as soon as it runs. Once a child has been tried nothing is kept.
    std::string typedAhead_;
    bool childTried_ = false;
    static constexpr std::size_t typedAheadLimit = 64 * 1024;
    // Input promised to the child (promiseInput), by ticket number.
    std::map<std::uint64_t, std::function<void()>> promisedInput_;
    std::uint64_t nextPromise_ = 0;

    // A live update's rebuild of this screen that waits until it is needed.
    mutable std::function<void()> pendingRebuild_;
    // A live update's screen not here yet, what waits for it, and where in
    // the held output a scrollback clear was asked meanwhile.
    bool screenToCome_ = false;
    std::vector<std::function<void()>> screenWaiters_;
    std::optional<std::size_t> clearInHeldOutput_;
    // The engine lent out: the stand-in the view shows meanwhile (compared
    // only, never read through), and whether the held output is to be
    // shown once the engine is back.
    const vt::Terminal* standIn_ = nullptr;
    // Held output being shown a slice a turn (releaseHeldOutput): how much
    // of it is shown, and how much was held when the last slice went.
    bool releasing_ = false;
    std::size_t shownOfHeld_ = 0;
    std::size_t heldAtSlice_ = 0;
    void showHeldSlice();
    bool releaseOnReturn_ = false;
    bool engineLent() const;
    bool endLending();
};

} // namespace zorvik
