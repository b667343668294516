#pragma once

#include "catalog/NotificationSound.h"
#include "catalog/SettingsEnums.h"
#include "catalog/Theme.h"
#include "platform/Scheduler.h"
#include "terminal/SessionTermination.h"
#include "vt/Modes.h"

#include <QColor>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class MovableTerminal;
class TerminalEvents;

// Fixed for the life of a terminal: chosen once when the session makes it.
// The view shows `cursorStyle` while it holds the focus (its steady form
// otherwise) and so switches off the emulator's own caret focus tracking.
struct SessionTerminalOptions {
    std::int64_t scrollbackLines = 0;
    vt::CursorShape cursorStyle = vt::CursorShape::BlinkBlock;
};

// The settings a running terminal follows; re-applied after every change.
struct SessionTerminalSettings {
    Theme theme;
    // The family the settings name; the terminal draws with it when it is
    // installed, else with the fallback family (FontChoice).
    std::string fontName;
    double fontSize = 13;
    bool optionAsMeta = false;
    bool copyOnSelect = false;
    BellMode bell = BellMode::audible;
    NotificationSound bellSound = NotificationSound::systemDefault;
    QColor bellFlashColor = Qt::white;
    // The cursor and the scrollback bound follow the settings too: a
    // running terminal takes a new style or a new bound at once.
    vt::CursorShape cursorStyle = vt::CursorShape::BlinkBlock;
    std::int64_t scrollbackLines = 0;
};

// What a session asks of its terminal: named operations and queries, never
// the widget or the process behind them. The program's SessionTerminalHost
// implements it; tests use a double. The session creates its terminal through a
// SessionTerminalFactory and owns it. Main thread only.
class SessionTerminal {
public:
    using Clock = std::chrono::system_clock;

    virtual ~SessionTerminal() = default;

    // ---- wiring ----
    // Reports and questions go to `events` (held weakly; none: nobody
    // listens). The session sets itself, and clears it before it goes.
    virtual void setEvents(TerminalEvents* events) = 0;

    // ---- settings ----
    // Theme colours and font, Option as Meta, copy on select, the bell; also
    // switches on link highlighting under the pointer and redraws.
    virtual void applyLiveSettings(const SessionTerminalSettings& settings) = 0;

    // ---- the child ----
    // Forks the child on a new pseudo-terminal: argv is the executable
    // followed by `arguments`; `environment` holds "NAME=value" entries. Does
    // nothing when a child already runs.
    virtual void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const std::optional<std::string>& currentDirectory) = 0;
    // Bytes for the child as if typed: they pass the input observer.
    virtual void sendAsTyped(std::string_view bytes) = 0;
    // Where typed input goes now: to the child (written, forwarded, held
    // for it, or kept until it starts); nowhere, its child having ended;
    // or nowhere here, a live update having handed the terminal and its
    // input to the new version.
    enum class InputState { taken, ended, movedAway };
    virtual InputState inputState() const { return InputState::taken; }
    // Input promised to the child that the caller sends a little later (the
    // Return after a typed text): whoever takes this terminal's input away
    // first, as a live update handing it to the new version does, runs
    // `sendNow` then, which sends it as typed, so it goes with the input
    // before it. Dropping the ticket withdraws the promise.
    virtual Scheduler::Ticket promiseInput(std::function<void()> sendNow) {
        (void)sendNow;
        return {};
    }
    // Whether `bytes` more fit in the input held for a child that has not
    // read what came before (a bounded queue).
    virtual bool hasRoomForInput(std::size_t /*bytes*/) const { return true; }
    // The child is connected and being read.
    virtual bool isProcessRunning() const = 0;
    // The shell's process id; 0 while none runs.
    virtual pid_t shellPid() const = 0;
    // When output from the child was last delivered (construction time
    // before any).
    virtual Clock::time_point lastOutputAt() const = 0;
    // Ends the child: SIGTERM, the hang-up of its terminal session and the
    // delayed kill. No exit report follows.
    virtual void terminate() = 0;

    // Ends the child at quit, together with every other terminal: SIGTERM
    // and the hang-up now, as terminate() does, and what must still be
    // swept after the one pause for all returned for the caller
    // (SessionTermination::finishAll). None: nothing is left to sweep. The
    // default ends the child as terminate() does.
    virtual std::optional<SessionTermination::HangUpTarget> endForQuit() {
        terminate();
        return std::nullopt;
    }
    // Bytes written to the child that it has not read yet.
    virtual std::size_t unreadInputBytes() const { return 0; }
    // The user is composing text in the view (an input method's preedit).
    virtual bool hasComposingText() const { return false; }
    // What a live update carries of this terminal; none for a terminal
    // without a view.
    virtual MovableTerminal* movable() { return nullptr; }

    // ---- the window ----
    // Makes the view the keyboard focus of its window (nothing without one).
    virtual void focusInWindow() {}
    // Empties the emulator's scrollback and redraws.
    virtual void clearScrollback() {}

    // ---- the screen ----
    // Runs `then` once the screen can be read whole: at once, or, while a
    // live update still brings it, after it is rebuilt. Always runs, on a
    // later main-queue turn when the terminal goes first.
    virtual void whenScreenWhole(std::function<void()> then) { then(); }
    // One entry per screen row, top to bottom: the row's text, or none
    // when the emulator cannot supply that row.
    virtual std::vector<std::optional<std::string>> screenRowTexts() const = 0;
    // The whole text of the buffer on show (the normal one with its
    // scroll-back, or the alternate screen), oldest row first: one line per
    // row, trailing blanks trimmed, joined by line ends.
    virtual std::string bufferText() const = 0;
    // The lines of that text in order, rows the terminal wrapped at its edge
    // joined into one line, each without its line end and valid during the
    // call only; `visit` returns false to stop. A view reads them in place;
    // the default splits bufferText(). Searches may call this on a helper
    // thread while the main thread waits for it: it only reads.
    virtual void forEachBufferLine(const std::function<bool(std::string_view line)>& visit) const {
        const std::string text = bufferText();
        std::string_view rest = text;
        for (;;) {
            const std::size_t end = rest.find('\n');
            if (!visit(rest.substr(0, end)) || end == std::string_view::npos)
                return;
            rest.remove_prefix(end + 1);
        }
    }
};

using SessionTerminalFactory = std::function<std::unique_ptr<SessionTerminal>(const SessionTerminalOptions&)>;

} // namespace zorvik
