#include "models/ChildEnvironment.h"

#include "catalog/LoginShell.h"
#include "catalog/PrivateFile.h"
#include "platform/RuntimePlace.h"
#include "platform/UnixSocketPath.h"

#include <QLocale>

#include <algorithm>

#include <clocale>
#include <locale.h>
#include <mutex>
#include <unistd.h>

extern char** environ;

namespace zorvik {

namespace ChildEnvironment {

Environment processEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::filesystem::path controlSocketPathFor(const std::filesystem::path& configDir, bool writable) {
    std::filesystem::path inFolder = configDir / "control.sock";
    if (writable && inFolder.native().size() <= UnixSocketPath::maxPathBytes)
        return inFolder;
    return RuntimePlace::of(configDir, "control.sock");
}

std::filesystem::path controlSocketPath(const std::filesystem::path& configDir) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::filesystem::path> decided;
    std::lock_guard lock(mutex);
    if (const auto it = decided.find(configDir); it != decided.end())
        return it->second;
    // A folder not made yet can be written when the nearest folder that
    // exists can: the first save makes it.
    std::filesystem::path existing = configDir;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    const bool writable = ::access(existing.c_str(), W_OK | X_OK) == 0;
    return decided.emplace(configDir, controlSocketPathFor(configDir, writable)).first->second;
}

Environment build(const Request& request) {
    Environment env;
    for (const auto& [name, value] : request.inherited) {
        // A program started from inside an agent or another session must not
        // pass that context on: the hooks would report into the wrong session.
        if (name.rfind("CLAUDE_CODE_", 0) == 0 || name == "CLAUDECODE" || name.rfind("ZORVIK_", 0) == 0)
            continue;
        env.emplace(name, value);
    }
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    env["TERM_PROGRAM"] = "ZorvikTerminal";
    if (request.isScratch)
        ScratchShell::disableHistory(env, request.shell, request.configDir);
    else
        env["ZORVIK_SESSION"] = request.sessionID;
    env["ZORVIK_CONTROL_SOCKET"] = controlSocketPath(request.configDir).string();
    auto preferred = request.preferredLocale ? request.preferredLocale : [] {
        return Utf8Locale::forUser();
    };
    if (auto lang = Utf8Locale::ifUnset(env, preferred))
        env["LANG"] = *lang;
    return env;
}

namespace {

// The shells that take `trap : INT` as every Bourne shell does. With SIGINT
// caught, a command that dies of it (an agent quit with Ctrl+C) does not
// make the interactive shell abandon the rest of its command line, so the
// login shell after it still starts. The command itself runs with SIGINT
// as it found it: a caught signal is reset by exec. Any other shell gets
// the command line alone.
constexpr std::string_view trapShells[] = {"sh", "bash", "zsh", "dash", "ksh", "mksh", "ash", "yash"};

bool takesTrap(std::string_view shell) {
    const std::string_view name = shell.substr(shell.rfind('/') + 1);
    return std::find(std::begin(trapShells), std::end(trapShells), name) != std::end(trapShells);
}

} // namespace

std::vector<std::string> arguments(const std::string& shell, const std::optional<std::string>& command) {
    if (!command || command->empty())
        return {"-l"};
    const std::string line = *command + "; exec " + LoginShell::quoted(shell) + " -l";
    return {"-l", "-i", "-c", takesTrap(shell) ? "trap : INT; " + line : line};
}

std::vector<std::string> entries(const Environment& env) {
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

} // namespace ChildEnvironment

namespace Utf8Locale {

std::optional<std::string> ifUnset(const std::map<std::string, std::string>& env,
                                   const std::function<std::string()>& preferred) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        auto it = env.find(name);
        if (it != env.end() && !it->second.empty())
            return std::nullopt;
    }
    return preferred();
}

std::string forUser() {
    auto [language, region] = userLanguageAndRegion();
    return preferred(language, region, exists);
}

std::string preferred(const std::optional<std::string>& language, const std::optional<std::string>& region,
                      const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> candidates;
    if (language && !language->empty()) {
        if (region && !region->empty())
            candidates.push_back(*language + "_" + *region);
        candidates.push_back(*language);
    }
    for (const auto& c : candidates)
        if (exists(c + ".UTF-8"))
            return c + ".UTF-8";
    // A LANG naming a locale the system lacks leaves programs in plain ASCII;
    // C.UTF-8 ships with every current C library.
    if (exists("en_US.UTF-8"))
        return "en_US.UTF-8";
    return "C.UTF-8";
}

bool exists(const std::string& name) {
    locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loc)
        return false;
    freelocale(loc);
    return true;
}

std::pair<std::optional<std::string>, std::optional<std::string>> userLanguageAndRegion() {
    const QLocale system = QLocale::system();
    std::optional<std::string> language, region;
    if (system.language() != QLocale::C && system.language() != QLocale::AnyLanguage)
        language = QLocale::languageToCode(system.language()).toStdString();
    if (language && system.territory() != QLocale::AnyTerritory)
        region = QLocale::territoryToCode(system.territory()).toStdString();
    return {language, region};
}

} // namespace Utf8Locale

namespace ScratchShell {

void disableHistory(ChildEnvironment::Environment& env, const std::string& shell,
                    const std::filesystem::path& configDir) {
    env["HISTFILE"] = "";
    env["HISTSIZE"] = "0";
    env["SAVEHIST"] = "0";
    env["ZORVIK_SCRATCH"] = "1";
    if (std::filesystem::path(shell).filename() == "zsh") {
        if (auto dir = zdotdir(configDir))
            env["ZDOTDIR"] = dir->string();
    }
}

std::optional<std::filesystem::path> zdotdir(const std::filesystem::path& configDir) {
    const std::filesystem::path dir = configDir / "scratch-shell";
    static const std::pair<const char*, const char*> files[] = {
        {".zshenv", "[ -f \"$HOME/.zshenv\" ] && . \"$HOME/.zshenv\"\n"},
        {".zprofile", "[ -f \"$HOME/.zprofile\" ] && . \"$HOME/.zprofile\"\n"},
        {".zshrc", "[ -f \"$HOME/.zshrc\" ] && . \"$HOME/.zshrc\"\n"
                   "\n"
                   "# Zorvik scratch shell: nothing typed here is written to a history file.\n"
                   "unset HISTFILE\n"
                   "SAVEHIST=0\n"
                   "unset ZDOTDIR\n"},
    };
    try {
        for (const auto& [name, text] : files)
            PrivateFile::write(text, dir / name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return dir;
}

} // namespace ScratchShell
} // namespace zorvik
