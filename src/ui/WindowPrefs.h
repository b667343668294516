#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <chrono>
#include <filesystem>
#include <optional>

namespace zorvik::WindowPrefs {

// The window's remembered sizes and frame, kept apart from config.json in
// "window.ini" of the variant's configuration directory (the file tests
// point elsewhere with `overridePath`). Values outside their bounds are
// returned as stored: only a drag clamps them. The file is read once; a
// setter changes the value at once and, when it changed, has the whole
// file written on a thread of its own (atomically, only the newest state
// when several wait), so a disk that does not answer never holds the
// window. Main thread only.
double sidebarWidth();
void setSidebarWidth(double width);
double quickTerminalFraction();
void setQuickTerminalFraction(double fraction);
// The main window's last normal frame (none before the first save or when
// what is stored is not a usable rectangle) and whether it was maximised.
std::optional<QRect> windowFrame();
void setWindowFrame(QRect frame);
bool windowMaximized();
void setWindowMaximized(bool maximized);
// The frame the window manager drew around the main window when its frame
// was last saved (all zero without a manager); none before that, or when
// what is stored is not four margins of 0 to 200 pixels.
std::optional<QMargins> windowDecoration();
void setWindowDecoration(QMargins decoration);
// The one-time note that the window went to the tray has been shown.
bool trayNoteShown();
void setTrayNoteShown();

std::filesystem::path path();
// Writes what was asked for to the file used so far, then reads the one at
// `path` (empty: the variant's own) from now on.
void overridePath(std::filesystem::path path);

// Blocks until what was stored so far is on disk, or until the bound
// below has passed: true when it is on disk.
bool waitForWrites();
// From now on no wait for the file (waitForWrites' and the process's end)
// lasts past `deadline`: a disk that does not answer cannot hold the quit.
void waitForDiskNoLaterThan(std::chrono::steady_clock::time_point deadline);

} // namespace zorvik::WindowPrefs
