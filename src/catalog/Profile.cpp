/*
 * Turns a launch profile into JSON and back, suggests a profile name from a folder, and hashes a
 * profile. fromJson() reads the keys toJson() writes and builds a profile only when the
 * identifier, name and folder are all there.
 */
#include "catalog/Profile.h"

#include "catalog/AppVariant.h"
#include "platform/JsonField.h"

#include <nlohmann/json.hpp>

namespace zorvik {

nlohmann::json Profile::toJson() const {
    nlohmann::json j = {{"id", id.toString()}, {"name", name}, {"cwd", cwd}};
    if (command)
        j["command"] = *command;
    return j;
}

std::optional<Profile> Profile::fromJson(const nlohmann::json& j) {
    // Strict: a key of the wrong type refuses the profile.
    return JsonField::strictRecord(j, [](const nlohmann::json& o) -> std::optional<Profile> {
               const auto idText = JsonField::strictText(o, "id");
               const auto name = JsonField::strictText(o, "name");
               const auto cwd = JsonField::strictText(o, "cwd");
               const std::optional<Uuid> id = idText ? Uuid::parse(*idText) : std::nullopt;
               // A missing identifier is not replaced by a fresh one: the profile is refused.
               if (!id || !name || !cwd)
                   return std::nullopt;
               return Profile{*id, *name, *cwd, JsonField::strictText(o, "command")};
           })
        .value_or(std::nullopt);
}

namespace {

// The last component, trailing slashes ignored; "/" for the root itself.
std::string lastPathComponent(const std::string& path) {
    // For "/home/me/src//", end is 11 and the slash before it is at 8, so the result is the three
    // characters from 9, "src".
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? std::string() : std::string("/");
    std::size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end - start + 1);
}

} // namespace

std::string Profile::folderName(std::string_view path) {
    std::string last = lastPathComponent(AppVariants::expandTilde(path));
    if (last.empty() || last == "/")
        return "Profile";
    return last;
}

} // namespace zorvik

std::size_t std::hash<zorvik::Profile>::operator()(const zorvik::Profile& p) const noexcept {
    // Depends on the order of mixing, so swapping name and cwd normally changes the hash.
    auto mix = [](std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); };
    std::size_t h = std::hash<zorvik::Uuid>()(p.id);
    h = mix(h, std::hash<std::string>()(p.name));
    h = mix(h, std::hash<std::string>()(p.cwd));
    // Covers the same four fields as operator==, so equal profiles hash alike; an absent command
    // contributes a fixed value.
    h = mix(h, p.command ? std::hash<std::string>()(*p.command) : 0x51ed27u);
    return h;
}
