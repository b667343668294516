#include "ui/WindowPrefs.h"

#include "catalog/AppVariant.h"
#include "ui/kit/WindowGeometry.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace zorvik::WindowPrefs {
namespace {

std::filesystem::path& overridden() {
    static std::filesystem::path p;
    return p;
}

QSettings open() {
    return QSettings(QString::fromStdString(path().string()), QSettings::IniFormat);
}

double read(const char* key, double fallback) {
    bool ok = false;
    const double v = open().value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// Written (and flushed to disk, on this thread) only when it changes: the
// frame saved again at quit, unchanged since the window last moved, waits
// for no disk.
void write(const char* key, const QVariant& value) {
    QSettings s = open();
    QVariant stored = s.value(key);
    if (stored.isValid() && stored.convert(value.metaType()) && stored == value)
        return;
    s.setValue(key, value);
    s.sync();
}

} // namespace

std::filesystem::path path() {
    if (!overridden().empty())
        return overridden();
    return AppVariants::configDir(AppVariants::current()) / "window.ini";
}

void overridePath(std::filesystem::path p) { overridden() = std::move(p); }

double sidebarWidth() { return read("sidebarWidth", WindowGeometry::defaultSidebarWidth); }
void setSidebarWidth(double width) { write("sidebarWidth", width); }
double quickTerminalFraction() {
    return read("quickTerminalFraction", WindowGeometry::defaultQuickTerminalFraction);
}
void setQuickTerminalFraction(double fraction) { write("quickTerminalFraction", fraction); }

std::optional<QRect> windowFrame() {
    const QRect r = open().value("windowFrame").toRect();
    if (!r.isValid() || r.width() > 100000 || r.height() > 100000)
        return std::nullopt;
    return r;
}
void setWindowFrame(QRect frame) { write("windowFrame", frame); }
bool windowMaximized() { return open().value("windowMaximized").toBool(); }

std::optional<QMargins> windowDecoration() {
    const QStringList parts = open().value("windowDecoration").toString().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    int m[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        m[i] = parts[i].toInt(&ok);
        if (!ok || m[i] < 0 || m[i] > 200)
            return std::nullopt;
    }
    return QMargins(m[0], m[1], m[2], m[3]);
}
void setWindowDecoration(QMargins d) {
    if (windowDecoration() == d)
        return; // the file is not written again for every move
    write("windowDecoration", QString("%1 %2 %3 %4").arg(d.left()).arg(d.top()).arg(d.right()).arg(d.bottom()));
}
void setWindowMaximized(bool maximized) { write("windowMaximized", maximized); }
bool trayNoteShown() { return open().value("trayNoteShown").toBool(); }
void setTrayNoteShown() { write("trayNoteShown", true); }

} // namespace zorvik::WindowPrefs
