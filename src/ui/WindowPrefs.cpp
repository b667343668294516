#include "ui/WindowPrefs.h"

#include "catalog/AppVariant.h"
#include "catalog/PrivateFileQueue.h"
#include "platform/Log.h"
#include "ui/WindowPlaceFile.h"
#include "ui/kit/WindowGeometry.h"

#include <memory>

namespace zorvik::WindowPrefs {
namespace {

std::filesystem::path& overridden() {
    static std::filesystem::path p;
    return p;
}

// The file's state as last read or stored here, and the queue writing it.
// One per process; its end (the process's) waits for the last write, no
// longer than the quit's bound.
struct Kept {
    std::filesystem::path path;
    WindowPlace state;
    std::unique_ptr<PrivateFileQueue> writes;
};

std::unique_ptr<PrivateFileQueue> writesTo(const std::filesystem::path& file) {
    return std::make_unique<PrivateFileQueue>(
        file, "com.zorvik.window-state",
        [](std::string_view data, const std::filesystem::path& to, const PrivateFile::StillCurrent& stillCurrent) {
            try {
                PrivateFile::write(data, to, {}, stillCurrent);
            } catch (const PrivateFileError& e) {
                // The window keeps its place in memory; the next change tries again.
                Log::write("window", std::string("Zorvik did not save the window's place: ") + e.what());
                throw;
            }
        });
}

Kept& unread() {
    static Kept k;
    return k;
}

// Read at the first use, and again when the file's path changed (the
// environment's home, in tests), after what was asked for the old one.
Kept& kept() {
    Kept& k = unread();
    std::filesystem::path now = path();
    if (k.writes && k.path == now)
        return k;
    k.writes.reset();
    k.path = std::move(now);
    k.state = readWindowPlace(k.path);
    k.writes = writesTo(k.path);
    return k;
}

template <class T> void store(std::optional<T> WindowPlace::*member, T value) {
    Kept& k = kept();
    if (k.state.*member == value)
        return; // the frame saved again at quit, unchanged, waits for no disk
    k.state.*member = std::move(value);
    k.writes->write(windowPlaceText(k.state));
}

} // namespace

std::filesystem::path path() {
    if (!overridden().empty())
        return overridden();
    return AppVariants::configDir(AppVariants::current()) / "window.ini";
}

void overridePath(std::filesystem::path p) {
    unread().writes.reset(); // what was asked for lands first; the next use reads the file
    overridden() = std::move(p);
}

bool waitForWrites() { return kept().writes->wait(); }

void waitForDiskNoLaterThan(std::chrono::steady_clock::time_point deadline) {
    kept().writes->waitNoLaterThan(deadline);
}

double sidebarWidth() { return kept().state.sidebarWidth.value_or(WindowGeometry::defaultSidebarWidth); }
void setSidebarWidth(double width) { store(&WindowPlace::sidebarWidth, width); }
double quickTerminalFraction() {
    return kept().state.quickTerminalFraction.value_or(WindowGeometry::defaultQuickTerminalFraction);
}
void setQuickTerminalFraction(double fraction) { store(&WindowPlace::quickTerminalFraction, fraction); }

std::optional<QRect> windowFrame() {
    const std::optional<QRect>& r = kept().state.windowFrame;
    if (!r || !r->isValid() || r->width() > 100000 || r->height() > 100000)
        return std::nullopt;
    return r;
}
void setWindowFrame(QRect frame) { store(&WindowPlace::windowFrame, frame); }
bool windowMaximized() { return kept().state.windowMaximized.value_or(false); }
void setWindowMaximized(bool maximized) { store(&WindowPlace::windowMaximized, maximized); }

std::optional<QMargins> windowDecoration() {
    const std::optional<QMargins>& d = kept().state.windowDecoration;
    return d && drawnDecoration(*d) ? d : std::nullopt;
}
void setWindowDecoration(QMargins decoration) { store(&WindowPlace::windowDecoration, decoration); }

bool trayNoteShown() { return kept().state.trayNoteShown.value_or(false); }
void setTrayNoteShown() { store(&WindowPlace::trayNoteShown, true); }

} // namespace zorvik::WindowPrefs
