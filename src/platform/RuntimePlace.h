#pragma once

#include <filesystem>
#include <string_view>

namespace zorvik {

// A settings folder's place in the login's runtime folder, for what cannot
// be kept in the folder itself: a socket whose path is longer than a socket
// address holds, or anything while the folder cannot be written. Places are
// named after the folder's real path, so every spelling of one folder
// (through a link, say) finds the same place and two folders never share
// one; every process of one login on one folder therefore agrees on it, a
// launch and a live update's new version alike. Nothing is made here. Any
// thread.
namespace RuntimePlace {

// "$XDG_RUNTIME_DIR/zorvik" when XDG_RUNTIME_DIR holds an absolute path,
// else "/tmp/zorvik-<uid>"; made 0700 by whoever first puts a file there
// (OwnFile::makePrivateFolder, which refuses another user's folder).
std::filesystem::path folder();

// "<folder()>/<16 hex digits of the SHA-256 of the settings folder's real
// path>-<name>". A folder that does not exist yet is resolved as far as it
// exists.
std::filesystem::path of(const std::filesystem::path& settingsFolder, std::string_view name);

} // namespace RuntimePlace
} // namespace zorvik
