#pragma once

// Driving the running application on the X server with xdotool, where a
// person would use the pointer and the keyboard.
#include "../InAppFixture.h"
#include "ProgramRuns.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zorvik::test {

// Runs xdotool with `args`, for at most 30 s: how it went.
inline ProgramRunner::Run runXdotool(const QStringList& args) {
    std::vector<std::string> argv = {"env", "xdotool"};
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    ProgramRunner::Options options;
    options.limit = std::chrono::seconds(30);
    return runProgram("/usr/bin/env", argv, options);
}
// True when it ran and succeeded.
inline bool xdotool(const QStringList& args) {
    const ProgramRunner::Run run = runXdotool(args);
    return run.exitStatus == 0;
}
inline bool pointerTo(QPoint global) {
    return xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

// Runs the event loop for `ms` on a timer: for a dwell, never as a bound.
inline void dwell(int ms) {
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    spinUntil([&] { return done; });
}

// openbox managing the run's display (the application's) for the life of
// the object, as on a desktop with a window manager; at its end the
// windows go back to being unmanaged. The tests run with none otherwise.
class WindowManager {
public:
    WindowManager() {
        manager_.setProgram("openbox");
        manager_.setArguments({"--sm-disable"});
        manager_.start();
        started_ = manager_.waitForStarted(30000);
    }
    ~WindowManager() {
        if (manager_.state() == QProcess::NotRunning)
            return;
        manager_.terminate();
        if (!manager_.waitForFinished(30000)) {
            manager_.kill();
            manager_.waitForFinished(30000);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // It runs and has framed `window` (a window it frames is managed).
    bool manages(QWidget& window) {
        return started_ && spinUntil([&] {
                   QWindow* handle = window.windowHandle();
                   return manager_.state() == QProcess::Running && handle && handle->frameMargins().top() > 0;
               });
    }

private:
    QProcess manager_;
    bool started_ = false;
};

// The application on an X display with xdotool at hand; skipped otherwise.
struct PointerInApp : InAppFixture {
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display";
        if (!xdotool({"version"}))
            GTEST_SKIP() << "needs xdotool";
    }
};

} // namespace zorvik::test
