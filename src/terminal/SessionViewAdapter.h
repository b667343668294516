#pragma once

#include "terminal/SessionTerminal.h"

#include <QPointer>

#include <memory>

namespace zorvik {

class KeyPresses;
class SessionTerminalView;
class TerminalDesktop;

// A session's terminal: the program's terminal view behind the narrow
// interface the session uses. The adapter owns the view; the interface puts
// it into a pane with `view()` and must take it out again (setParent
// (nullptr)) before it deletes the pane, so the screen and the child survive
// any rebuilding of the window.
class SessionViewAdapter final : public SessionTerminal {
public:
    // The view's links and bells go to `desktop`, which outlives it.
    SessionViewAdapter(const SessionTerminalOptions& options, TerminalDesktop& desktop);
    ~SessionViewAdapter() override;

    SessionTerminalView& view();
    const SessionTerminalView& view() const;
    // The widget of a terminal made by this class, for the window's panes
    // and scrolling; none for any other terminal (one without a view) or
    // once the view is gone.
    static SessionTerminalView* viewOf(SessionTerminal& terminal);

    void setEvents(TerminalEvents* events) override;
    void applyLiveSettings(const SessionTerminalSettings& settings) override;
    void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::optional<std::string>& currentDirectory) override;
    void sendAsTyped(std::string_view bytes) override;
    bool hasRoomForInput(std::size_t bytes) const override;
    bool isProcessRunning() const override;
    pid_t shellPid() const override;
    Clock::time_point lastOutputAt() const override;
    void terminate() override;
    std::optional<SessionTermination::HangUpTarget> endForQuit() override;
    std::size_t unreadInputBytes() const override;
    bool hasComposingText() const override;
    MovableTerminal* movable() override;
    void clearScrollback() override;
    void whenScreenWhole(std::function<void()> then) override;
    std::vector<std::optional<std::string>> screenRowTexts() const override;
    std::string bufferText() const override;
    void forEachBufferLine(const std::function<bool(std::string_view line)>& visit) const override;

    // The factory the store installs: every session gets one of these,
    // its links and bells going to `desktop`.
    static SessionTerminalFactory factory(TerminalDesktop& desktop);

    // The terminal views' three application-wide monitors (key rewrites,
    // focus on click, link hints); installed once, after launch. Every key
    // press is recorded in `presses`.
    static void installEventMonitors(KeyPresses& presses);

private:
    QPointer<SessionTerminalView> view_;
};

} // namespace zorvik
