#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zorvik::test {

// The property list a bundle carries, as the packaging script writes it.
inline std::string infoPlist(const std::string& identifier, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>zorvik</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" +
           identifier + "</string>\n\t<key>CFBundleShortVersionString</key>\n\t<string>" + version +
           "</string>\n</dict>\n</plist>\n";
}

// A small bundle: Info.plist, an executable, a resource and a link inside.
inline std::filesystem::path smallBundle(const std::filesystem::path& folder, const std::string& identifier,
                                         const std::string& version, const std::string& name = "Zorvik.app") {
    namespace fs = std::filesystem;
    const fs::path app = folder / name;
    writeFile(app / "Contents" / "Info.plist", infoPlist(identifier, version));
    writeFile(app / "Contents" / "bin" / "zorvik", "#!/bin/sh\necho zorvik " + version + "\n");
    fs::permissions(app / "Contents" / "bin" / "zorvik", fs::perms::owner_all | fs::perms::group_read |
                                                             fs::perms::group_exec | fs::perms::others_read |
                                                             fs::perms::others_exec);
    writeFile(app / "Contents" / "share" / "zorvik" / "resources" / "zorvik.svg", "<svg/>");
    fs::create_directory_symlink("share/zorvik/resources", app / "Contents" / "Resources");
    return app;
}

// Bytes that do not compress, the same for the same seed.
inline std::string randomBytes(std::size_t size, unsigned seed = 7) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

// A bundle whose weight is one resource of `payload` random bytes, for
// measuring what is proportional to a bundle's size.
inline std::filesystem::path payloadBundle(const std::filesystem::path& app, const std::string& identifier,
                                           const std::string& version, std::size_t payload) {
    writeFile(app / "Contents" / "Info.plist", infoPlist(identifier, version));
    writeFile(app / "Contents" / "bin" / "zorvik", "#!/bin/sh\n");
    writeFile(app / "Contents" / "share" / "zorvik" / "resources" / "payload.bin", randomBytes(payload));
    return app;
}

} // namespace zorvik::test
