#include "platform/MainBundle.h"

#include "platform/InfoPlist.h"

namespace zorvik::MainBundle {

namespace fs = std::filesystem;

Bundle of(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    const fs::path contents = bin.parent_path();
    std::error_code ec;
    if (bin.filename() == "bin" && contents.filename() == "Contents" &&
        fs::is_regular_file(contents / "Info.plist", ec)) {
        Bundle bundle{contents.parent_path(), true, std::nullopt, std::nullopt};
        if (const auto values = InfoPlist::read(contents / "Info.plist")) {
            auto text = [&](const char* key) -> std::optional<std::string> {
                const auto it = values->find(key);
                return it == values->end() || it->second.empty() ? std::nullopt : std::optional(it->second);
            };
            bundle.identifier = text("CFBundleIdentifier");
            bundle.version = text("CFBundleShortVersionString");
        }
        return bundle;
    }
    return {bin, false, std::nullopt, std::nullopt};
}

const Bundle& current() {
    static const Bundle bundle = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? Bundle{} : of(exe);
    }();
    return bundle;
}

} // namespace zorvik::MainBundle
