#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::MainBundle {

// Where this program runs from. Packaged, the executable is
// "<bundle>/Contents/bin/<exe>" and the bundle ("Zorvik.app") carries
// "Contents/Info.plist", which names its identifier and version. A build
// tree's executable is its own "bundle": its folder, with nothing read.
struct Bundle {
    std::filesystem::path location;
    bool packaged = false;
    std::optional<std::string> identifier; // CFBundleIdentifier, packaged only
    std::optional<std::string> version;    // CFBundleShortVersionString, packaged only
};

// The bundle holding `executable` (a resolved path).
Bundle of(const std::filesystem::path& executable);

// This process's, from /proc/self/exe; worked out once, at first use, from
// any thread (the executable does not move while it runs).
const Bundle& current();

} // namespace zorvik::MainBundle
