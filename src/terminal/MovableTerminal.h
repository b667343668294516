#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminalview/VtTerminal.h"

namespace zorvik {

class PtyProcess;
struct ScreenSnapshot;

// What one terminal offers for being carried to another process of the
// application and back: its pseudo-terminal process, its screen taken as a
// snapshot and restored from one, its output held while the screen is
// restored, the restore left until the screen is needed, a nudge that makes
// full-screen programs redraw, and a line of the application's own. The
// program's SessionTerminalHost is the implementer; tests stand in. What is
// carried when, and over which connection, is the caller's. Main thread
// only.
class MovableTerminal {
public:
    virtual ~MovableTerminal() = default;

    // The terminal's process, made with the terminal and never replaced.
    virtual PtyProcess& process() = 0;
    // The object whose lifetime is the terminal's (a weak handle watches it).
    virtual QObject* lifetimeObject() = 0;

    // The screen, keeping at most `scrollback` lines of scrollback, with the
    // scroll position and selection unless the alternate screen shows.
    virtual ScreenSnapshot takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) = 0;
    // The capture in two halves, so that reading a long scrollback runs on a
    // worker: the terminal's engine lent out whole, for captureEngine on
    // one thread at a time, then given back with returnEngine. Meanwhile
    // the terminal shows a copy of its screen alone and holds its output;
    // once the engine is back it shows that output after it. An engine
    // given back after the terminal's screen was replaced (restored from
    // a snapshot), or once its view is gone, is not taken: returnEngine
    // gives it back to the caller, to let go of off the main thread. None
    // lent: the terminal only captures through takeSnapshot.
    virtual std::unique_ptr<vt::Terminal> lendEngine() { return nullptr; }
    [[nodiscard]] virtual std::unique_ptr<vt::Terminal> returnEngine(std::unique_ptr<vt::Terminal> engine) {
        return engine;
    }
    // From now on output is held instead of shown; bytes already held stay.
    virtual void holdOutput() = 0;
    // Rebuilds the screen in the snapshot's grid, then fits the terminal's
    // own size again. Answers the restore provokes never reach the child.
    virtual void restoreSnapshot(const ScreenSnapshot& snapshot) = 0;
    // The restore in two halves, so that the rebuild itself can run on a
    // worker: a blank engine made like the terminal's own, which one thread
    // at a time may fill with replayScreen, then adoptRestoredEngine puts it
    // in place of the terminal's engine and leaves the terminal as
    // restoreSnapshot would. Output stays held meanwhile. None: the terminal
    // only restores through restoreSnapshot.
    virtual std::unique_ptr<vt::Terminal> blankScreenEngine() { return nullptr; }
    virtual void adoptRestoredEngine(std::unique_ptr<vt::Terminal> engine) { (void)engine; }
    // Shows the held output and stops holding. A long backlog may show a
    // slice a turn, output read meanwhile after it; what waits for the
    // screen whole waits until the last of it shows.
    virtual void releaseHeldOutput() = 0;
    // Shows, before anything held, output another process of the
    // application read and answered already: the answers it provokes
    // never reach the child.
    virtual void showAnsweredOutput(std::string_view bytes) = 0;
    // Two size changes in quick succession (one row less, then the real
    // size 60 ms later) so that full-screen programs redraw. Nothing for a
    // process that does not run or a terminal of fewer than two rows.
    virtual void nudgeRedraw() = 0;
    // Typed input no longer reaches the child from here: what this side
    // was given and has not written yet comes back in order, input
    // promised meanwhile (SessionTerminal::promiseInput) sent first, for
    // the process that writes to the terminal from now on. The default
    // hands over the process's own (PtyProcess::handOverInput).
    virtual std::string handOverInput();
    // One line of the application's own below what the screen shows, set
    // apart from the program's output; it never reaches the program.
    virtual void showNote(const std::string& text) { (void)text; }

    // The screen is restored later while the output stays held: `restore`
    // restores, releases and nudges. Whatever needs the screen before then
    // (the terminal shown, its text read or captured, its scrollback
    // cleared) runs it first, through restoreNow; it runs once at most. A
    // terminal that cannot wait restores at once.
    virtual void restoreWhenNeeded(std::function<void()> restore) { restore(); }
    // Runs a restore left for later; nothing when none waits.
    virtual void restoreNow() {}
    // The screen itself comes later than the terminal (the output is held
    // already): until it is restored, or given up with releaseHeldOutput,
    // whatever needs the screen cannot have it at once. Reads that can wait
    // wait for it, and a scrollback clear applies where it was asked: after
    // the restore and the output held before it.
    virtual void screenComesLater() {}
    // The screen is still to come (from screenComesLater until
    // releaseHeldOutput).
    virtual bool awaitsScreen() const { return false; }
};

} // namespace zorvik
