#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The build variant, chosen from the bundle identifier the build was
// configured with. Each variant keeps its files in its own directory so
// two installed variants never share settings, sessions or a socket.
enum class AppVariant { release, local, prerelease, test };

namespace AppVariants {

inline constexpr std::string_view releaseBundleID = "com.zorvik.terminal";
inline constexpr std::string_view prereleaseBundleID = "com.zorvik.terminal.prerelease";
inline constexpr std::string_view testBundleID = "com.zorvik.terminal.test";

// Exact, case-sensitive match; anything else (or nothing) is local.
AppVariant fromBundleIdentifier(std::optional<std::string_view> bundleID);

// The identifier of the bundle this program runs from, else the one the
// build was configured with.
std::string_view bundleIdentifier();

// The running process's variant: computed once, thread-safe.
AppVariant current();

// "release", "local", "prerelease", "test".
std::string_view name(AppVariant v);

// Whether usage reports start switched on: only in the builds people
// install (release and prerelease), never in a developer's or a test build.
bool reportsByDefault(AppVariant v);

// The current user's home directory: $HOME when set, else the password
// database entry.
std::filesystem::path homeDirectory();

// "~" and "~/…" become the home directory, "~name/…" that user's home; an
// unknown user leaves the path as it is (as the shell does).
std::string expandTilde(std::string_view path);

// The other way round: the home directory at the start of `path` written
// as "~" ("/home/ann/work" → "~/work"); any other path as it is.
std::string tildePath(std::string_view path);

// The folder of the user's configuration files: $XDG_CONFIG_HOME when it
// holds an absolute path, else ~/.config (a relative or empty value is
// ignored, as the XDG base directory rules say). Read each time, any thread.
std::filesystem::path configHome();

// <configHome>/zorvik-terminal for release, <configHome>/zorvik-terminal-<name>
// otherwise. Pure: creates and checks nothing.
std::filesystem::path configDir(AppVariant v);

} // namespace AppVariants
} // namespace zorvik
