#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// One piece of open-source software or one font that this build ships or
// links, with the licence and notice files that travel in the resources
// under "Acknowledgements/<directory>/". The list itself is compiled in
// (acknowledgements.json beside this file, which the build also reads to
// copy the notices). Plain data; any thread.
struct Acknowledgement {
    struct Notice {
        std::string title; // the disclosure label
        std::string file;  // inside the entry's folder; also its identity
    };

    std::string name;
    std::string url;     // the project's source
    std::string licence; // a short summary beside the name
    std::optional<std::string> about;
    std::string directory; // its folder under "Acknowledgements"; also its identity
    std::vector<Notice> notices;
    // Resource paths of the application files its licences cover (fonts).
    std::vector<std::string> covers;
    // The names under which the build files find what it stands for
    // (find_package packages, pkg-config modules).
    std::vector<std::string> links;

    // Every entry, in display order.
    static const std::vector<Acknowledgement>& all();
    // Entries from the manifest's JSON; throws on a malformed one.
    static std::vector<Acknowledgement> fromJson(const nlohmann::json& list);

    // "<directory>/<file>": the notice's key in the sheet's open set.
    std::string key(const Notice& notice) const { return directory + "/" + notice.file; }
    // Where the notice's file is in the resources; none when absent.
    std::optional<std::filesystem::path> location(const Notice& notice) const;
    // Its text (UTF-8); none when it is absent or unreadable.
    std::optional<std::string> text(const Notice& notice) const;
};

} // namespace zorvik
