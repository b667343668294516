#include "status/integrations/ClaudeConfig.h"

#include "catalog/AppVariant.h"
#include "catalog/ClaudeConfigFolders.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace zorvik::ClaudeConfig {

namespace fs = std::filesystem;

namespace {

// Standardised, links resolved; a path that does not exist keeps its
// unresolved tail.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec)
        r = p.lexically_normal();
    std::string s = r.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool recentlyUsed(const fs::path& folder, std::chrono::system_clock::time_point now) {
    const auto cutoff = std::chrono::system_clock::to_time_t(now - markerWindow);
    for (auto marker : configMarkers) {
        struct stat st {};
        if (::stat((folder / marker).c_str(), &st) != 0)
            continue;
        if (st.st_mtime > cutoff)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> userAdded() { return ClaudeConfigFolders::userAdded(); }

void setUserAdded(std::vector<std::string> folders) { ClaudeConfigFolders::setUserAdded(std::move(folders)); }

std::optional<fs::path> existingConfigDir(std::string_view path) {
    std::string p(path);
    if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/'))
        p = AppVariants::homeDirectory().string() + p.substr(1);
    if (p.empty() || p[0] != '/')
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(p, ec))
        return std::nullopt;
    return resolved(p);
}

std::vector<fs::path> homeScanRoots() {
    const fs::path home = AppVariants::homeDirectory();
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(home, ec), end;
    const auto now = std::chrono::system_clock::now();
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".claude", 0) != 0)
            continue;
        const fs::path folder = resolved(home / name);
        std::error_code typeError;
        if (!fs::is_directory(folder, typeError) || !recentlyUsed(folder, now))
            continue;
        found.push_back(folder);
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return found;
}

std::vector<fs::path> roots() {
    std::vector<fs::path> out;
    auto add = [&](const fs::path& root) {
        if (std::find(out.begin(), out.end(), root) == out.end())
            out.push_back(root);
    };
    add(resolved(AppVariants::homeDirectory() / ".claude"));
    if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"))
        if (auto root = existingConfigDir(dir))
            add(*root);
    for (const auto& folder : userAdded())
        if (auto root = existingConfigDir(folder))
            add(*root);
    for (const auto& root : homeScanRoots())
        add(root);
    return out;
}

std::vector<fs::path> projectsDirs() {
    std::vector<fs::path> out;
    for (const auto& root : roots())
        out.push_back(root / "projects");
    return out;
}

std::vector<fs::path> sessionsDirs() {
    std::vector<fs::path> out;
    for (const auto& root : roots())
        out.push_back(root / "sessions");
    return out;
}

} // namespace zorvik::ClaudeConfig
