/*
 * Registers the bundled font files with Qt and builds the list of families a picker shows. The
 * list registers first, so the database it walks already knows the bundled fonts. Both steps run
 * once per process and keep their outcome.
 */
#include "terminal/FontLoader.h"

#include "platform/FontConfigWarmUp.h"
#include "platform/ResourceBundle.h"
#include "text/Text.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

namespace zorvik::FontLoader {

namespace {
std::atomic<int> registered{0};
} // namespace

bool isTerminalFamily(const QString& family) {
    // Fixed pitch alone also lets in colour emoji and icon-only families
    // (fontconfig marks them monospaced), which cannot draw a prompt.
    return QFontDatabase::isFixedPitch(family) &&
           QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

QString personalFamilyName(const QString& family) {
    // "Nimbus Mono PS [UKWN]" has its last " [" at 14, and the first 14 characters are kept. Not
    // found (-1) and a name that would end up empty (0) both return the input.
    const qsizetype open = family.lastIndexOf(QLatin1String(" ["));
    if (open <= 0 || !family.endsWith(QLatin1Char(']')))
        return family;
    return family.left(open);
}

void registerBundledFonts() {
    static std::once_flag once;
    // The early returns use up the flag too, so the first call must come after the application
    // object is made.
    std::call_once(once, [] {
        // The font database needs the GUI application.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // The configuration read ahead at start-up, if it was, is used once.
        FontConfigWarmUp::finish();
        const auto folder = ResourceBundle::find("Fonts");
        if (!folder)
            return;
        // With an error code, a folder that cannot be opened gives an empty loop, not an
        // exception.
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
            const std::string ext = text::asciiLower(entry.path().extension().string());
            if (ext == ".ttf" && entry.is_regular_file(ec))
                files.push_back(entry.path());
        }
        // Directory order is unspecified; sorting registers the files in the same order on every
        // run.
        std::sort(files.begin(), files.end());
        // A file Qt cannot load gives -1 and is left out of the count.
        for (const auto& f : files)
            if (QFontDatabase::addApplicationFont(QString::fromStdString(f.string())) >= 0)
                ++registered;
    });
}

const std::vector<std::string>& monospacedFontNames() {
    static const std::vector<std::string> names = [] {
        registerBundledFonts();
        // The bundled family is listed even when its files could not be registered.
        QStringList families{QString::fromLatin1(bundledMonospaceFamily)};
        for (const QString& family : QFontDatabase::families())
            if (family == QLatin1String("MesloLGS NF") || isTerminalFamily(family))
                families.append(personalFamilyName(family));
        std::sort(families.begin(), families.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        // Runs after the foundry is cut off, so two foundries' versions of one family become one
        // entry. The match is by exact case.
        families.removeDuplicates();
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(families.size()));
        for (const QString& f : families)
            out.push_back(f.toStdString());
        return out;
    }();
    return names;
}

int registeredFontCount() { return registered.load(); }

} // namespace zorvik::FontLoader
