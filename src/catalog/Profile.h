#pragma once

#include "catalog/Uuid.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// A launch profile: a named preset for opening a session in a folder,
// optionally running a command there. Identified by `id` (two profiles
// may share a name); compared and hashed over all four fields.
struct Profile {
    Uuid id = Uuid::random();
    std::string name;
    std::string cwd;
    std::optional<std::string> command; // none: a plain shell

    friend bool operator==(const Profile&, const Profile&) = default;

    // {"id": UPPER-CASE UUID, "name", "cwd"[, "command"]}; `command` only
    // when present.
    nlohmann::json toJson() const;

    // Needs string `id` (a UUID in either case), `name` and `cwd`;
    // `command` may be absent or null. Other keys are ignored. Anything
    // else gives none: there is no repair.
    static std::optional<Profile> fromJson(const nlohmann::json& j);

    // A name for a profile made from a folder: the folder's last path
    // component after tilde expansion, or "Profile" for "/" and "".
    static std::string folderName(std::string_view path);
};

} // namespace zorvik

template <>
struct std::hash<zorvik::Profile> {
    std::size_t operator()(const zorvik::Profile& p) const noexcept;
};
