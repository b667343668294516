#pragma once

#include <QMargins>
#include <QRect>

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// What window.ini holds: the window's remembered sizes and frame and the
// one-time notes, each absent until first stored. Read once with the INI
// rules the file was always written with; written whole, in the same
// form, by whoever keeps the file (WindowPrefs). Any thread; plain values.
struct WindowPlace {
    std::optional<double> sidebarWidth;          // finite, as stored
    std::optional<double> quickTerminalFraction; // finite, as stored
    std::optional<QRect> windowFrame;            // as stored, valid or not
    std::optional<bool> windowMaximized;
    std::optional<QMargins> windowDecoration; // four margins of 0 to 200 pixels
    std::optional<bool> trayNoteShown;

    bool operator==(const WindowPlace&) const = default;
};

// Whether `m` is a frame a window manager draws: four margins of 0 to 200
// pixels.
bool drawnDecoration(const QMargins& m);

// The state the file at `path` holds; a value that is missing or not of
// its kind is absent (a decoration that is not four margins of 0 to 200
// pixels among them). A missing or unreadable file holds none.
WindowPlace readWindowPlace(const std::filesystem::path& path);

// The file's bytes for `state`, in the "[General]" section, as the read
// above takes them back.
std::string windowPlaceText(const WindowPlace& state);

} // namespace zorvik
