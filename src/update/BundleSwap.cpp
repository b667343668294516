/*
 * Swaps one application folder for another by renames, and can undo the swap. The whole state lies
 * in the names beside the installed bundle: install leaves the old version as the previous
 * sibling, which putBack returns to its place or setPreviousAside renames for deletion. The slow
 * copy comes before the renames, so the installed name is vacant only between two of them.
 * cleanLeftovers reads the same names at a later launch to finish or undo what was cut off.
 */
#include "update/BundleSwap.h"

#include "platform/ProgramRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace zorvik::BundleSwap {
namespace {

namespace fs = std::filesystem;

// The suffix follows the full file name, extension included: Zorvik.app becomes
// Zorvik.app.zorvik-new in the same folder.
fs::path sibling(const fs::path& installed, const char* suffix) {
    return installed.parent_path() / (installed.filename().string() + suffix);
}

void removeQuietly(const fs::path& path) {
    // Errors are dropped on purpose of the signature: a missing path is no error for remove_all,
    // and a folder that could not be emptied makes a later rename onto it fail.
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool present(const fs::path& path) {
    std::error_code ec;
    // Links are not followed, so a dangling link counts as present; a path that can't be examined
    // counts as absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// rename(2); the system's description of the failure, or none.
std::optional<std::string> move(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return std::nullopt;
    return std::string(std::strerror(errno));
}

} // namespace

std::string Failure::text() const {
    return std::string(kind == Kind::copy ? "copy" : "move") + "(\"" + message + "\")";
}

fs::path newSibling(const fs::path& installed) { return sibling(installed, ".zorvik-new"); }
fs::path previousSibling(const fs::path& installed) { return sibling(installed, ".zorvik-previous"); }
fs::path failedSibling(const fs::path& installed) { return sibling(installed, ".zorvik-failed"); }
fs::path discardedSibling(const fs::path& installed, int n) {
    // For n = 1 the name ends in .zorvik-discarded, for n = 2 in .zorvik-discarded-2. The
    // temporary string lives until sibling has returned.
    return sibling(installed, n == 1 ? ".zorvik-discarded" : (".zorvik-discarded-" + std::to_string(n)).c_str());
}

std::optional<Failure> install(const fs::path& staged, const fs::path& installed, const std::string& copyTool) {
    const fs::path fresh = newSibling(installed);
    const fs::path previous = previousSibling(installed);
    // Both names have to be free: cp would copy into an existing folder instead of creating it,
    // and rename does not replace a folder with content.
    removeQuietly(fresh);
    removeQuietly(previous);
    // The installed bundle is not touched until the copy is complete, so a failure here leaves it
    // as it was. The "--" keeps a path that starts with a dash from being read as an option.
    const auto copied = ProgramRunner::run(copyTool, {"cp", "-a", "--", staged.string(), fresh.string()});
    if (copied.status != 0) {
        removeQuietly(fresh);
        std::string message = copied.output;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return Failure{Failure::Kind::copy, message.empty() ? "cp exited " + std::to_string(copied.status) : message};
    }
    if (auto why = move(installed, previous)) {
        removeQuietly(fresh);
        return Failure{Failure::Kind::move, "could not move the current app aside: " + *why};
    }
    if (auto why = move(fresh, installed)) {
        // Undoes the first move. The reason is already stored as text, so this rename can't change
        // it through errno.
        move(previous, installed);
        removeQuietly(fresh);
        return Failure{Failure::Kind::move, "could not move the new app into place: " + *why};
    }
    return std::nullopt;
}

std::optional<Failure> rollback(const fs::path& installed) {
    std::optional<Failure> failure = putBack(installed);
    if (!failure)
        removeFailed(installed);
    return failure;
}

std::optional<Failure> putBack(const fs::path& installed) {
    const fs::path previous = previousSibling(installed);
    const fs::path failed = failedSibling(installed);
    // Tested before anything moves, so the installed bundle is not set aside with nothing to take
    // its place.
    if (!present(previous))
        return Failure{Failure::Kind::move, "there is no previous version to go back to"};
    removeQuietly(failed);
    if (present(installed))
        if (auto why = move(installed, failed))
            return Failure{Failure::Kind::move, "could not move the failed version aside: " + *why};
    if (auto why = move(previous, installed)) {
        move(failed, installed);
        return Failure{Failure::Kind::move, "could not put the previous version back: " + *why};
    }
    return std::nullopt;
}

void removeFailed(const fs::path& installed) { removeQuietly(failedSibling(installed)); }

std::optional<fs::path> setPreviousAside(const fs::path& installed) {
    const fs::path previous = previousSibling(installed);
    if (!present(previous))
        return std::nullopt;
    // Never onto another: one still being removed may be an empty folder
    // a plain rename would replace.
    for (int n = 1; n <= maxDiscarded; ++n) {
        const fs::path aside = discardedSibling(installed, n);
        // RENAME_NOREPLACE makes the test for a free name and the move a single step. A taken name
        // gives EEXIST and the next number is tried; another error would not be cured by a new
        // name, so the loop ends.
        if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

void removeDiscarded(const fs::path& discarded) { removeQuietly(discarded); }

void cleanLeftovers(const fs::path& installed) {
    removeQuietly(newSibling(installed));
    removeQuietly(failedSibling(installed));
    for (int n = 1; n <= maxDiscarded; ++n)
        removeQuietly(discardedSibling(installed, n));
    // With no installed bundle, the previous one is the copy to return to and is moved back.
    // Otherwise it is deleted, so this must not run while a new version is on trial, as putBack
    // would have nothing left to restore.
    if (present(installed))
        removeQuietly(previousSibling(installed));
    else if (present(previousSibling(installed)))
        move(previousSibling(installed), installed);
}

} // namespace zorvik::BundleSwap
