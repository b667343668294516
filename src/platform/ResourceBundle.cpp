/*
 * Finds the application's resource files on disk. root() answers the override if one is set, else
 * the result of a single search around the executable, kept for the life of the process. find()
 * joins a relative name to that root and checks that it exists. The override is shared by all
 * callers and guarded by its own mutex.
 */
#include "platform/ResourceBundle.h"

#include <mutex>
#include <system_error>

namespace zorvik::ResourceBundle {

namespace fs = std::filesystem;

namespace {

struct Override {
    std::mutex lock;
    std::optional<fs::path> folder;
};
Override& overridden() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static Override* o = new Override();
    return *o;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<fs::path> searched() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
        const fs::path dir = exe.parent_path();
        // The first existing folder wins. For /opt/bin/zorvik the order is /opt/bin/resources,
        // /opt/share/zorvik/resources, /opt/resources.
        for (const fs::path& candidate : {dir / "resources", dir.parent_path() / "share" / "zorvik" / "resources",
                                          dir.parent_path() / "resources"})
            if (isDirectory(candidate))
                return candidate;
    }
#ifdef ZORVIK_SOURCE_RESOURCES
    if (isDirectory(ZORVIK_SOURCE_RESOURCES))
        return fs::path(ZORVIK_SOURCE_RESOURCES);
#endif
    return std::nullopt;
}

} // namespace

std::optional<fs::path> root() {
    {
        Override& o = overridden();
        std::lock_guard guard(o.lock);
        // A set override that is not a folder gives none; it does not fall back to the search.
        if (o.folder)
            return isDirectory(*o.folder) ? o.folder : std::nullopt;
    }
    // The executable does not move while it runs.
    static const std::optional<fs::path> found = searched();
    return found;
}

std::optional<fs::path> find(std::string_view name) {
    const auto base = root();
    if (!base || name.empty())
        return std::nullopt;
    const fs::path relative(name);
    if (relative.is_absolute())
        return std::nullopt;
    // Compared part by part: "a/../b" is refused, while "a..b" is an ordinary name.
    for (const auto& part : relative)
        if (part == "..")
            return std::nullopt;
    std::error_code ec;
    fs::path p = *base / relative;
    if (fs::exists(p, ec))
        return p;
#ifdef ZORVIK_BUILD_RESOURCES
    // What the build generates (the bundled fonts, the notices) lives in the
    // build tree while the program runs from there; a stand-in folder is
    // the whole installation.
    {
        // root() has released the lock by now, so the override is read under it again.
        Override& o = overridden();
        std::lock_guard guard(o.lock);
        if (o.folder)
            return std::nullopt;
    }
    p = fs::path(ZORVIK_BUILD_RESOURCES) / relative;
    if (fs::exists(p, ec))
        return p;
#endif
    return std::nullopt;
}

void overrideRoot(std::optional<fs::path> folder) {
    Override& o = overridden();
    std::lock_guard guard(o.lock);
    o.folder = std::move(folder);
}

} // namespace zorvik::ResourceBundle
