#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// Replaces the installed Zorvik.app with a verified staged copy while the
// running version keeps running from memory, puts the previous version
// back when the new one fails its trial, and drops it once the new one is
// committed. Every step works with siblings of the bundle in its own
// folder ("<name>.zorvik-new", "-previous", "-failed"), so every move is a
// rename within one file system. No state beyond the file system.
// install blocks while it copies (off the main thread); the rest are quick.
// The caller checks the staged copy again right before install
// (UpdateInstaller::recheck).
namespace BundleSwap {

struct Failure {
    enum class Kind { copy, move };
    Kind kind;
    std::string message;
    bool operator==(const Failure&) const = default;
    // copy("cp exited 1"), move("there is no previous version to go back to")
    std::string text() const;
};

std::filesystem::path newSibling(const std::filesystem::path& installed);
std::filesystem::path previousSibling(const std::filesystem::path& installed);
std::filesystem::path failedSibling(const std::filesystem::path& installed);

// Copies `staged` beside `installed` (with `copyTool`, "cp -a"), moves
// `installed` to the previous sibling and the copy into its place.
std::optional<Failure> install(const std::filesystem::path& staged, const std::filesystem::path& installed,
                               const std::string& copyTool = "/bin/cp");
// Puts the previous sibling back in place of the installed bundle.
std::optional<Failure> rollback(const std::filesystem::path& installed);
// The same in two steps: `putBack` only renames (quick enough for the main
// thread) and leaves the failed version beside the installed one;
// `removeFailed` removes it, which for a large bundle takes a while.
std::optional<Failure> putBack(const std::filesystem::path& installed);
void removeFailed(const std::filesystem::path& installed);
// Dropping the previous sibling takes two steps: `setPreviousAside` only
// renames (quick enough for the main thread) it to a discarded one of its own
// ("-discarded", else "-discarded-2" …), where nothing that starts later
// (another update's install) finds it, and returns where; none when there
// is no previous sibling or it could not move (it stays for the next
// launch's cleanLeftovers). `removeDiscarded` removes it, which for a large
// bundle takes a while; cut off halfway, what is left is a discarded
// sibling the next launch removes.
std::optional<std::filesystem::path> setPreviousAside(const std::filesystem::path& installed);
void removeDiscarded(const std::filesystem::path& discarded);
std::filesystem::path discardedSibling(const std::filesystem::path& installed, int n = 1);
// How many discarded siblings may wait for removal at once; past that the
// previous one stays where it is for the next launch.
inline constexpr int maxDiscarded = 8;
// At a normal launch: drops new, failed and discarded siblings, and undoes
// a swap that was cut off between its two moves.
void cleanLeftovers(const std::filesystem::path& installed);

} // namespace BundleSwap
} // namespace zorvik
