#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QUrl>

#include <optional>
#include <string_view>

namespace zorvik {

// The addresses the updater reads from feeds and files and may later hand
// to the browser or the network. Pure functions, any thread.
namespace WebAddress {

// The text as a URL; none when it is not one (empty, or characters a URL
// cannot hold).
std::optional<QUrl> parse(std::string_view text);

// An http or https address with a host.
bool isWeb(const QUrl& url);

// An optional address-valued key of a JSON object read under JsonField's
// strict policy: absent or null gives none; a string that is a URL of
// another scheme is read as absent too, so no other kind of address is ever
// opened. A value that is not a string, or a string that is no URL, is
// refused (JsonField::Refused).
std::optional<QUrl> optionalKey(const nlohmann::json& object, const char* key);

// How an address is written back into JSON.
std::string text(const QUrl& url);

} // namespace WebAddress
} // namespace zorvik
