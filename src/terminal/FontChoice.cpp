/*
 * Picks a font family by trying the wanted one, then the fallback. Without a test from the caller
 * it asks the font database, after running the stored registrar.
 */
#include "terminal/FontChoice.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

namespace zorvik::FontChoice {

namespace {
// A local static exists from its first use, so the setter works even during static initialisation.
std::function<void()>& registrar() {
    static std::function<void()> r;
    return r;
}

bool installed(const std::string& family) {
    if (registrar()) {
        // Emptied before the call, so a registrar that comes back here does not run again; a
        // moved-from function is not sure to be empty.
        auto once = std::move(registrar());
        registrar() = nullptr;
        once();
    }
    // The font database needs the GUI application; without one (a tool, a
    // benchmark) nothing counts as installed.
    if (family.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QFontDatabase::hasFamily(QString::fromStdString(family));
}
} // namespace

void setBundledFontRegistrar(std::function<void()> r) { registrar() = std::move(r); }

std::optional<std::string> chooseFamily(const std::string& wanted,
                                        const std::function<bool(const std::string&)>& exists) {
    auto has = [&](const std::string& family) { return exists ? exists(family) : installed(family); };
    if (has(wanted))
        return wanted;
    if (has(fallbackFamily))
        return std::string(fallbackFamily);
    return std::nullopt;
}

} // namespace zorvik::FontChoice
