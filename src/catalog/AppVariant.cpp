/*
 * Works out which build variant is running and turns paths to and from their tilde form. The
 * bundle identifier passes through fromBundleIdentifier into current, and both the identifier and
 * the variant are kept in function statics after their first use. The home directory and
 * configuration root are looked up again on each call, so they follow changes to the environment.
 * configDir joins the two halves, adding the variant's name to a folder under configHome.
 */
#include "catalog/AppVariant.h"

#include "platform/MainBundle.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

#ifndef ZORVIK_BUNDLE_ID
#define ZORVIK_BUNDLE_ID ""
#endif

namespace zorvik::AppVariants {

AppVariant fromBundleIdentifier(std::optional<std::string_view> bundleID) {
    if (!bundleID)
        return AppVariant::local;
    if (*bundleID == releaseBundleID)
        return AppVariant::release;
    if (*bundleID == prereleaseBundleID)
        return AppVariant::prerelease;
    if (*bundleID == testBundleID)
        return AppVariant::test;
    return AppVariant::local;
}

std::string_view bundleIdentifier() {
    // A packaged bundle's own identifier chooses the variant, so one build
    // can pack the release, prerelease and test bundles.
    static const std::string id = MainBundle::current().identifier.value_or(ZORVIK_BUNDLE_ID);
    // The view points into the static string, so it stays valid after the return.
    return id;
}

AppVariant current() {
    static const AppVariant variant = [] {
        std::string_view id = bundleIdentifier();
        return fromBundleIdentifier(id.empty() ? std::nullopt : std::optional(id));
    }();
    return variant;
}

std::string_view name(AppVariant v) {
    switch (v) {
    case AppVariant::release: return "release";
    case AppVariant::local: return "local";
    case AppVariant::prerelease: return "prerelease";
    case AppVariant::test: return "test";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // about an enumerator missing above.
    return "local";
}

bool reportsByDefault(AppVariant v) { return v == AppVariant::release || v == AppVariant::prerelease; }

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // The reentrant lookup: workers ask for the home folder too.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fixed size.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when no entry matches, leaving result null. pw_dir points into
    // buffer, so it is copied into the returned path first.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~')
        return std::string(path);
    const std::size_t slash = path.find('/');
    // For "~ann/work" the slash is at 4, so three characters give "ann" and rest keeps "/work".
    const std::string user(path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1));
    const std::string rest(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
    std::string home;
    if (user.empty()) {
        home = homeDirectory().string();
    } else {
        const passwd* pw = ::getpwnam(user.c_str());
        if (!pw || !pw->pw_dir)
            return std::string(path);
        home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // Joining would turn "~/work" into "//work" when home is the root.
    if (home == "/" && !rest.empty())
        return rest;
    return home + rest;
}

std::string tildePath(std::string_view path) {
    std::string home = homeDirectory().lexically_normal().string();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty() || home == "/")
        return std::string(path);
    if (path == home)
        return "~";
    // The character after the prefix must be a slash, or "/home/anna" would match a home of
    // "/home/ann".
    if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::filesystem::path configHome() {
    if (const char* set = std::getenv("XDG_CONFIG_HOME"); set && *set == '/')
        return set;
    return homeDirectory() / ".config";
}

std::filesystem::path configDir(AppVariant v) {
    std::string dir = "zorvik-terminal";
    if (v != AppVariant::release)
        dir += "-" + std::string(name(v));
    return configHome() / dir;
}

} // namespace zorvik::AppVariants
