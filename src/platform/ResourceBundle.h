#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvik::ResourceBundle {

// The application's "resources" folder: beside the executable, in an
// installed layout ("<prefix>/bin/zorvik" with "<prefix>/share/zorvik/
// resources"), else the source tree the build came from, so a build-tree
// binary and the tests find the same files. None when no candidate exists.
std::optional<std::filesystem::path> root();

// A file or folder inside the resources by its relative name
// ("ZorvikPlugin", "agentmarks/claude.svg"); none when it is missing.
// Files the build generates ("Fonts") are also found in the build tree.
std::optional<std::filesystem::path> find(std::string_view name);

// Makes `root()` answer this folder instead (none: back to the search);
// `find` then looks nowhere else. Tests use it to stand in for a damaged
// installation.
void overrideRoot(std::optional<std::filesystem::path> folder);

} // namespace zorvik::ResourceBundle
