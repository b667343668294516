#pragma once

// Driving the running application on the X server with xdotool, where a
// person would use the pointer and the keyboard.
#include "../InAppFixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace zorvik::test {

// Runs xdotool with `args`; true when it ran and succeeded.
inline bool xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
