#pragma once

// File operations the agent integrations share. Failures that a user can
// meet throw InstallError with a sentence that names the file.

#include "platform/OwnFile.h"
#include "status/integrations/AgentIntegration.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik::IntegrationFiles {

// True as soon as one listed file differs between the two folders; a file
// missing or unreadable on either side differs. An empty list gives false.
bool filesDiffer(const std::filesystem::path& bundle, const std::filesystem::path& installed,
                 const std::vector<std::string>& files);

// The id unchanged when it is 1 to 64 of [A-Za-z0-9._-] and neither "."
// nor "..": then it can be one path component and one command-line word
// without quoting.
std::optional<std::string> validConversationID(std::string_view id);

// The transcript path `found` as text; none when there is none.
std::optional<std::string> pathText(const std::optional<std::filesystem::path>& found);

// The command that resumes a conversation: `command`, a space and the id;
// none when the id is not valid (above).
std::optional<std::string> resumeCommand(std::string_view command, std::string_view conversationID);

// A heartbeat file: a JSON object with "version" text and "ts" in
// milliseconds since 1970. Anything else is no heartbeat.
std::optional<HookRun> heartbeat(const std::filesystem::path& file);

// The largest file read from an agent's folders; a larger one is refused.
inline constexpr std::size_t maxFileBytes = std::size_t(4) << 20;

// A file of an agent's folders: opened without blocking, through a link
// when it is one, and only a regular file up to maxFileBytes is read
// (OwnFile::readThroughLinks), so a FIFO or a device named like the
// agent's settings can neither hang nor flood a reader.
OwnFile::Read read(const std::filesystem::path& path);

// The whole file, or none when it cannot be read (read above).
std::optional<std::string> readFile(const std::filesystem::path& path);

// Why a file that is there could not be read, as the end of a sentence
// ("it is not a regular file"); empty when it was read or is missing.
std::string refusal(const OwnFile::Read& read);
// "Couldn't read ~/x: it is not a regular file."
std::string readFailure(const std::filesystem::path& path, const OwnFile::Read& read);

// Whether anything is at `path`; a failure to look counts as nothing.
bool present(const std::filesystem::path& path);

// The "version" text of a plugin manifest; none when the file is missing,
// not a JSON object, or holds no version text.
std::optional<std::string> manifestVersion(const std::filesystem::path& manifest);

// Whether an agent's settings file leaves a switch on: the flag at `keys`,
// object inside object. On unless that flag is false: a missing or
// unreadable file, a missing object on the way or a value that is not a
// flag leaves it on.
bool switchedOn(const std::filesystem::path& file, std::initializer_list<std::string_view> keys);

// What a bundled file becomes when installed; throws InstallError when the
// source cannot be read as it must be.
using Transform = std::function<std::string(std::string bundled)>;

// Stamps the application's version into a bundled manifest, so health and
// repair can tell an old copy. Throws InstallError with `unreadable` when
// the manifest is not a JSON object.
Transform versionStamp(std::string unreadable);

// A JSON file's text as the installs write it: two-space indent, sorted
// keys, a final newline.
std::string jsonText(const nlohmann::json& json);

// The path with the home directory written as "~".
std::string tildePath(const std::filesystem::path& path);


// True when `path`, with its links resolved (a missing tail is allowed),
// lies inside `folder`, itself resolved.
bool staysInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// Replaces the agent's file `path` with `data` through PrivateFile::write,
// leaving its folder as it is: an existing file's mode is kept, else
// `newMode`. Throws InstallError with a sentence naming the file.
void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t newMode);

// Copies `from` (a regular file, opened without blocking) to a new file
// `to` (which must not exist yet) with the source's mode; false when
// anything fails (a partial copy is removed).
bool copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts a copy of `from` (changed by `transform`, when given) at `to`,
// creating `to`'s parent folders, unless `to` is already a plain file with
// exactly those bytes and `from`'s mode: a launch with current files writes
// nothing. A link at `to` is replaced, never written through. Returns
// whether it wrote. Throws InstallError.
bool replaceWithCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                     const Transform& transform = {});

// The parts joined with ", ".
std::string joined(const std::vector<std::string>& parts);

// A sentence for a failed file operation: "Couldn't write ~/x: Permission denied."
std::string failureSentence(std::string_view verb, const std::filesystem::path& path, int error);

} // namespace zorvik::IntegrationFiles
