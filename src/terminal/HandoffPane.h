#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "terminalview/VtTerminal.h"

namespace zorvik {

class PtyProcess;
struct ScreenSnapshot;

// What one terminal offers a live update: its pseudo-terminal process, its
// screen as a snapshot, holding back the output of a freshly connected
// terminal while its screen is rebuilt, the rebuild itself, and a nudge
// that makes full-screen programs redraw. The giving side detaches and
// captures; the receiving side holds, connects, replays, releases and
// nudges. The program's terminal view is the implementer. Main thread only.
class HandoffPane {
public:
    virtual ~HandoffPane() = default;

    // The terminal's process, made with the pane and never replaced.
    virtual PtyProcess& process() = 0;
    // The object whose lifetime is the pane's (a weak handle watches it).
    virtual QObject* paneObject() = 0;

    // The screen, keeping at most `scrollback` lines of scrollback, with the
    // scroll position and selection unless the alternate screen shows.
    virtual ScreenSnapshot handoffCapture(std::int64_t scrollback, std::optional<std::string> title) = 0;
    // From now on output is held instead of shown; bytes already held stay.
    virtual void handoffHoldOutput() = 0;
    // Rebuilds the screen in the snapshot's grid, then fits the pane's own
    // size again. Answers the replay provokes never reach the child.
    virtual void handoffReplay(const ScreenSnapshot& snapshot) = 0;
    // The replay in two halves, so that the rebuild itself can run on a
    // worker: a blank engine made like the pane's own, which one thread at
    // a time may fill with replayScreen, then handoffAdoptReplayed puts it
    // in place of the pane's engine and leaves the pane as handoffReplay
    // would. Output stays held meanwhile. None: the pane only replays
    // through handoffReplay.
    virtual std::unique_ptr<vt::Terminal> handoffBlankEngine() { return nullptr; }
    virtual void handoffAdoptReplayed(std::unique_ptr<vt::Terminal> engine) { (void)engine; }
    // Shows the held output in one feed and stops holding.
    virtual void handoffReleaseOutput() = 0;
    // Two size changes in quick succession (one row less, then the real
    // size 60 ms later) so that full-screen programs redraw. Nothing for a
    // process that does not run or a terminal of fewer than two rows.
    virtual void handoffNudgeRedraw() = 0;
    // One line of the application's own below what the screen shows, set
    // apart from the program's output; it never reaches the program.
    virtual void handoffShowNote(const std::string& text) { (void)text; }

    // The screen is rebuilt later while the output stays held: `rebuild`
    // replays, releases and nudges. Whatever needs the screen before then
    // (the pane shown, its text read or captured, its scrollback cleared)
    // runs it first, through handoffRebuildNow; it runs once at most. A
    // pane that cannot wait rebuilds at once.
    virtual void handoffRebuildLater(std::function<void()> rebuild) { rebuild(); }
    // Runs a rebuild left for later; nothing when none waits.
    virtual void handoffRebuildNow() {}
    // The screen itself comes later than the terminal (the output is held
    // already): until it is rebuilt, or given up with handoffReleaseOutput,
    // whatever needs the screen cannot have it at once. Reads that can wait
    // wait for it, and a scrollback clear applies where it was asked: after
    // the replay and the output held before it.
    virtual void handoffScreenComesLater() {}
};

// A pane held weakly: none once its object is gone.
class HandoffPaneHandle {
public:
    HandoffPaneHandle() = default;
    explicit HandoffPaneHandle(HandoffPane* pane) : pane_(pane), guard_(pane ? pane->paneObject() : nullptr) {}
    HandoffPane* get() const { return guard_ ? pane_ : nullptr; }
    HandoffPane* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    HandoffPane* pane_ = nullptr;
    QPointer<QObject> guard_;
};

} // namespace zorvik
