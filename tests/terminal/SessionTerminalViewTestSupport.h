#pragma once

#include "EventLoop.h"
#include "ManualScheduler.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTermination.h"
#include "terminal/ShellSweeps.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/TerminalDesktop.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::test {

inline QFont viewTestFont() {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    return font;
}

// Records what a view reports to its session; the test sets what it
// answers and what runs on a report.
struct RecordingSession : TerminalEvents {
    std::vector<std::string> titles;
    std::vector<std::string> directories;
    int exits = 0;
    std::vector<std::string> failures;
    std::vector<std::string> notices;
    std::function<void()> onReady;
    std::function<void()> onFocused;
    std::function<void(std::string_view, const vt::KeyEvent*)> onTerminalInput;
    std::function<bool()> agentActive;                      // unset: no agent
    std::function<std::optional<std::string>()> directory; // unset: none

    void titleChanged(std::string_view title) override { titles.emplace_back(title); }
    void workingDirectoryChanged(std::string_view d) override { directories.emplace_back(d); }
    void sendToChild(std::string_view bytes, const vt::KeyEvent* pressed) override {
        if (onTerminalInput)
            onTerminalInput(bytes, pressed);
    }
    void ready() override {
        if (onReady)
            onReady();
    }
    void focused() override {
        if (onFocused)
            onFocused();
    }
    void notice(const std::string& text) override { notices.push_back(text); }
    void childExited() override { ++exits; }
    void childFailedToStart(const std::string& reason) override { failures.push_back(reason); }
    bool isAgentActive() const override { return agentActive && agentActive(); }
    std::optional<std::string> currentDirectory() const override {
        return directory ? directory() : std::nullopt;
    }
};

// Takes what a view hands to the desktop: the bell sounds it plays and the
// links it opens, which `opens` answers (unset: no program opens any).
struct RecordingDesktop : TerminalDesktop {
    std::vector<NotificationSound> played;
    std::function<bool(const QUrl&)> opens;

    void openUrl(const QUrl& url, QObject*, std::function<void()> failed) override {
        if (!opens || !opens(url))
            failed();
    }
    void playBell(NotificationSound sound) override { played.push_back(sound); }
};

// A key press and release delivered as the window system would: through
// the application, so its event filters (the monitors) see it first.
inline void typeKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

inline void typeText(QWidget* target, const QString& text) {
    for (QChar c : text)
        typeKey(target, c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - 'a') : 0, Qt::NoModifier, QString(c));
}

// A session's terminal whose view sits inside a shown top-level window of
// its own.
struct ViewInWindow {
    RecordingDesktop desktop; // first: it outlives the view
    OutputTurns turns = PtyProcess::makeOutputTurns(); // likewise
    // The child's sweep runs when the test moves this clock.
    std::shared_ptr<ManualScheduler> sweepClock = std::make_shared<ManualScheduler>();
    ShellSweeps sweeps{sweepClock}; // likewise
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::unique_ptr<SessionTerminalHost> host;
    SessionTerminalView* view;
    RecordingSession session;

    explicit ViewInWindow(QSize size = {640, 400}, vt::TerminalOptions options = {}) {
        host = std::make_unique<SessionTerminalHost>(viewTestFont(), options, &desktop, turns, sweeps);
        view = &host->view();
        view->setParent(window.get());
        host->setEvents(&session);
        window->resize(size);
        view->setGeometry(QRect(QPoint(0, 0), size));
    }
    void show() {
        window->show();
        drainMainQueue();
    }
    // Ends the child as a closed session's, and sweeps it at once.
    void endChild() {
        SessionTermination::terminate(host->process(), sweeps, std::chrono::milliseconds(0));
        sweepClock->advance(std::chrono::milliseconds(0));
    }
    // The text of every screen row, joined by line feeds.
    std::string screen() const {
        std::string out;
        const vt::Terminal& t = view->terminal();
        for (int r = 0; r < t.rows(); ++r)
            out += t.lineText(t.toAbsolute(vt::ScreenRow(r))) + "\n";
        return out;
    }
};

} // namespace zorvik::test
