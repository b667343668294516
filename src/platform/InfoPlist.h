#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::InfoPlist {

// The text values at the top level of an XML property list
// ("Contents/Info.plist" of a bundle: CFBundleIdentifier,
// CFBundleShortVersionString, CFBundleExecutable). Values of other types
// and nested ones are passed over. None when the file cannot be read or is
// not a property list whose top level is a dictionary. Any thread.
std::optional<std::map<std::string, std::string>> read(const std::filesystem::path& path);
std::optional<std::map<std::string, std::string>> parse(std::string_view xml);

// One text value of `bundle`/Contents/Info.plist; none for any failure.
std::optional<std::string> value(const std::filesystem::path& bundle, const std::string& key);

} // namespace zorvik::InfoPlist
