#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The environment and argument vector a session's shell starts with.
namespace ChildEnvironment {

using Environment = std::map<std::string, std::string>;

// This process's own environment, every variable.
Environment processEnvironment();

// Where the control socket of the settings folder `configDir` is, the same
// path the server listens on and every session's shell is told:
// "control.sock" in the folder, unless that path is longer than the
// agents' clients can reach (UnixSocketPath::maxPathBytes) or the folder
// cannot be written; then "control.sock" at the folder's runtime place
// (RuntimePlace). Decided once per folder for the life of the process, so
// the server and every session agree however the folder changes
// meanwhile. Any thread.
std::filesystem::path controlSocketPath(const std::filesystem::path& configDir);
// The same rule, pure: `writable` says whether the folder can be written.
std::filesystem::path controlSocketPathFor(const std::filesystem::path& configDir, bool writable);

struct Request {
    Environment inherited;         // the program's own environment
    std::string sessionID;         // ZORVIK_SESSION (not for a scratch shell)
    bool isScratch = false;
    std::string shell;             // absolute path of the shell
    std::filesystem::path configDir;
    // The LANG to add when the user chose none; empty: the real choice.
    std::function<std::string()> preferredLocale;
};

// The inherited environment without the variables of an agent (CLAUDECODE,
// CLAUDE_CODE_*) or of an enclosing Zorvik session (ZORVIK_*), plus the
// terminal's own variables, the session id, the control socket, a UTF-8
// LANG when the user set no locale, and for a scratch shell the variables
// that keep its history out of every file.
Environment build(const Request& request);

// "-l" alone, or for a command: "-l", "-i", "-c" and "<command>; exec
// '<shell>' -l": the command runs in an interactive login shell that then
// becomes a fresh login shell, so the session stays open however the
// command ended. A Bourne-style shell (bash, zsh, sh …) gets "trap : INT; "
// in front, as without it a command that dies of SIGINT (Ctrl+C) makes it
// drop the rest of the line and leave. The shell's path is single-quoted so
// spaces or shell characters in it stay part of it.
std::vector<std::string> arguments(const std::string& shell, const std::optional<std::string>& command);

// "NAME=value" strings, in the map's order.
std::vector<std::string> entries(const Environment& env);

} // namespace ChildEnvironment

// The UTF-8 locale a shell gets when the user has none.
namespace Utf8Locale {

// The value for LANG when none of LC_ALL, LC_CTYPE, LANG has a non-empty
// value in `env`; none when one has.
std::optional<std::string> ifUnset(const std::map<std::string, std::string>& env,
                                   const std::function<std::string()>& preferred);

// "<language>_<REGION>.UTF-8", else "<language>.UTF-8", whichever the
// system has; else "en_US.UTF-8", else "C.UTF-8".
std::string preferred(const std::optional<std::string>& language, const std::optional<std::string>& region,
                      const std::function<bool(const std::string&)>& exists);

// The system can load this locale (newlocale).
bool exists(const std::string& name);

// The language and region codes of the user's current locale; none for
// the C locale.
std::pair<std::optional<std::string>, std::optional<std::string>> userLanguageAndRegion();

// `preferred` for the user's language and region, among the system's.
std::string forUser();

} // namespace Utf8Locale

// The history-free variant of a shell used by quick terminals.
namespace ScratchShell {

// Sets HISTFILE empty, HISTSIZE and SAVEHIST to 0 and ZORVIK_SCRATCH; for
// zsh also ZDOTDIR, pointing at start-up files that read the user's own and
// then switch history saving off again.
void disableHistory(ChildEnvironment::Environment& env, const std::string& shell,
                    const std::filesystem::path& configDir);

// Writes the three zsh start-up files into "scratch-shell" in the
// configuration directory; none when a write fails.
std::optional<std::filesystem::path> zdotdir(const std::filesystem::path& configDir);

} // namespace ScratchShell
} // namespace zorvik
