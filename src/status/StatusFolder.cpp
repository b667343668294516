/*
 * Builds the paths of the status folders and deletes what is stale in them. The paths start from
 * the application's home directory, and the sweeps pick their folder by its place in stateDirs().
 * Each sweep first passes that folder through isOwnFolderChain and silently does nothing when the
 * check fails. No state is kept between calls.
 */
#include "status/StatusFolder.h"

#include "catalog/AppVariant.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::StatusFolder {

namespace fs = std::filesystem;

fs::path statusDir() {
    return AppVariants::homeDirectory() / ".zorvik" / "session-status";
}

fs::path heartbeatPath(std::string_view agentKind) {
    return statusDir() / ("plugin-" + std::string(agentKind) + ".json");
}

void ensureStateDir() {
    // mkdir each missing level with 0700; existing folders keep their mode.
    fs::path path;
    // EEXIST lets the walk pass through levels already there; another error ends it, since deeper
    // levels need this one.
    for (const auto& part : statusDir() / "state") {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

std::vector<fs::path> stateDirs() {
    return {statusDir() / "state", AppVariants::homeDirectory() / ".claude" / "session-status" / "state"};
}

bool isOwnFolderChain(const fs::path& below, const fs::path& dir) {
    fs::path path = below;
    // Only the levels after `below` are examined. lstat judges a link itself, so a link to a
    // folder fails too.
    for (const auto& part : dir.lexically_relative(below)) {
        path /= part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    return true;
}

void sweepLegacy() {
    const fs::path legacy = stateDirs()[1];
    if (!isOwnFolderChain(AppVariants::homeDirectory(), legacy))
        return;
    std::error_code ec;
    fs::directory_iterator it(legacy, ec);
    if (ec)
        return;
    // rmdir refuses a folder with entries, so a file created after this check still keeps it.
    if (it == fs::directory_iterator())
        ::rmdir(legacy.c_str());
}

void sweepOrphans() {
    sweepOrphans(std::chrono::system_clock::now());
}

void sweepOrphans(std::chrono::system_clock::time_point now) {
    const auto cutoffNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() -
                          86400LL * 1000000000LL;
    if (!isOwnFolderChain(AppVariants::homeDirectory(), stateDirs()[0]))
        return; // through a link or in someone else's folder: not ours to delete
    std::error_code ec;
    fs::directory_iterator it(stateDirs()[0], ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        // Files only: a folder is never removed, whatever its name.
        if (S_ISDIR(st.st_mode))
            continue;
        const long long mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        // A record exactly 24 hours old stays. For a link, its own time counts and the link is
        // removed, not its target.
        if (mtimeNs < cutoffNs)
            ::unlink(entry.path().c_str());
    }
}

} // namespace zorvik::StatusFolder
