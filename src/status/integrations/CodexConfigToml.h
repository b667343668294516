#pragma once

// The few edits Zorvik makes to Codex's "config.toml", done on its lines so
// everything else in the file (comments, order, spacing) stays as the user
// left it. A small scanner tells table headers, keys and values apart the
// way TOML does: however a table or key is spelled ([ a . "b" ], 'b',
// dotted keys), and never taking a comment or the inside of a string for a
// setting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::CodexConfigToml {

// One statement of the file: a table header, a key with its value, or a
// line with nothing in it but perhaps a comment.
struct Statement {
    enum class Kind { blank, table, arrayTable, keyValue, other };
    Kind kind = Kind::other;
    std::size_t begin = 0, end = 0;           // the statement's lines, end after its line feed
    std::vector<std::string> path;            // header: the table; key: table + key
    std::size_t valueBegin = 0, valueEnd = 0; // key: the value, without a trailing comment
};

std::vector<Statement> scan(std::string_view text);

// The value set for `path` (["plugins", "zorvik@zorvik", "enabled"]), also
// through an inline table (`"zorvik@zorvik" = { enabled = false }`); none
// when the file does not set it.
std::optional<std::string> valueAt(std::string_view text, const std::vector<std::string>& path);

// `text` with the boolean at `path` set to `on`, when the file sets it to
// the other value; none when there is nothing to change.
std::optional<std::string> switched(std::string_view text, const std::vector<std::string>& path, bool on);

// One hook's trust: the hook's key and Codex's current hash of it split into
// its two parts ("sha256:H" for the hook, "sha256:B" for the plugin's files).
struct TrustEntry {
    std::string key;
    std::string hash;
    std::string contentHash; // empty when Codex gave a single hash
};

// A key or hash that can be written between double quotes as it is: not
// empty, no quote, backslash or control character.
bool safeToQuote(std::string_view s);

// `text` without any trust entry of the hooks whose keys begin with
// `keyPrefix` (tables [hooks.state."<key>"] with their keys and blank lines,
// and dotted keys under hooks.state), then with `entries` appended as
// tables. Comments and everything else stay; the result ends with a line feed.
std::string withTrust(std::string_view text, std::string_view keyPrefix, const std::vector<TrustEntry>& entries);

} // namespace zorvik::CodexConfigToml
