#include "ui/WindowPlaceFile.h"

#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cmath>

namespace zorvik {

namespace {

std::optional<double> realAt(const QSettings& s, const char* key) {
    if (!s.contains(key))
        return std::nullopt;
    bool ok = false;
    const double v = s.value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<bool> flagAt(const QSettings& s, const char* key) {
    return s.contains(key) ? std::optional(s.value(key).toBool()) : std::nullopt;
}

std::optional<QRect> rectAt(const QSettings& s, const char* key) {
    const QVariant v = s.value(key);
    return v.typeId() == QMetaType::QRect ? std::optional(v.toRect()) : std::nullopt;
}

std::optional<QMargins> marginsAt(const QSettings& s, const char* key) {
    const QStringList parts = s.value(key).toString().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    int m[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        m[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QMargins margins(m[0], m[1], m[2], m[3]);
    return drawnDecoration(margins) ? std::optional(margins) : std::nullopt;
}

std::string real(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest).toStdString(); }
std::string flag(bool v) { return v ? "true" : "false"; }
std::string rect(const QRect& r) {
    return "@Rect(" + std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
           std::to_string(r.height()) + ")";
}
std::string margins(const QMargins& m) {
    return std::to_string(m.left()) + " " + std::to_string(m.top()) + " " + std::to_string(m.right()) + " " +
           std::to_string(m.bottom());
}

} // namespace

bool drawnDecoration(const QMargins& m) {
    for (const int side : {m.left(), m.top(), m.right(), m.bottom()})
        if (side < 0 || side > 200)
            return false;
    return true;
}

WindowPlace readWindowPlace(const std::filesystem::path& path) {
    const QSettings s(QString::fromStdString(path.string()), QSettings::IniFormat);
    WindowPlace state;
    state.sidebarWidth = realAt(s, "sidebarWidth");
    state.quickTerminalFraction = realAt(s, "quickTerminalFraction");
    state.windowFrame = rectAt(s, "windowFrame");
    state.windowMaximized = flagAt(s, "windowMaximized");
    state.windowDecoration = marginsAt(s, "windowDecoration");
    state.trayNoteShown = flagAt(s, "trayNoteShown");
    return state;
}

// In the order QSettings writes its keys (sorted), each only when stored.
std::string windowPlaceText(const WindowPlace& state) {
    std::string text = "[General]\n";
    const auto line = [&text](const char* key, const std::string& value) {
        text += std::string(key) + "=" + value + "\n";
    };
    if (state.quickTerminalFraction)
        line("quickTerminalFraction", real(*state.quickTerminalFraction));
    if (state.sidebarWidth)
        line("sidebarWidth", real(*state.sidebarWidth));
    if (state.trayNoteShown)
        line("trayNoteShown", flag(*state.trayNoteShown));
    if (state.windowDecoration)
        line("windowDecoration", margins(*state.windowDecoration));
    if (state.windowFrame)
        line("windowFrame", rect(*state.windowFrame));
    if (state.windowMaximized)
        line("windowMaximized", flag(*state.windowMaximized));
    return text;
}

} // namespace zorvik
