#pragma once

#include "control/ControlFailure.h"
#include "control/ControlRequest.h"
#include "control/ControlStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik {

class AppConfig;
class Session;

// Turns one request line of the control socket into one reply line.
// Everything here runs on the main thread, where the store and the
// settings live.
namespace ControlCommands {

// The finished reply: compact JSON, keys sorted, no newline.
using Reply = std::function<void(std::string bytes)>;
// A command's outcome: its result object, or the refusal.
using Result = std::variant<nlohmann::json, Failure>;

// How a command answers. Its result object goes to operator(); it refuses
// only by throwing Failure, on its first turn (run) and on every later
// main-queue turn, which it runs through turn(). Copyable: a command keeps
// a copy across turns. The reply is sent once, whatever comes after.
class Done {
public:
    explicit Done(std::function<void(Result)> reply) : reply_(std::move(reply)) {}

    void operator()(nlohmann::json result) const { reply_(Result(std::move(result))); }

    // Runs one turn of the command: a Failure it throws (or any other
    // exception, by its message) is the command's refusal.
    void turn(const std::function<void()>& body) const;

private:
    std::function<void(Result)> reply_;
};

// The reply when the main thread did not answer in time, and when a reply
// could not be encoded. Fixed texts: "ok" comes first.
inline constexpr std::string_view timeoutReply = R"({"ok":false,"error":"Zorvik did not answer in time."})";
inline constexpr std::string_view encodingFailedReply = R"({"ok":false,"error":"Zorvik could not encode its reply."})";

// Parses the line, runs its command against the store (none while the
// application has no store yet) and calls `reply` exactly once, now or on
// a later main-queue turn.
void respond(std::string_view line, ControlStore* store, Reply reply);

// Runs one request: throws a Failure, or calls `done` (before returning,
// except check_for_updates and a send_input that waits for the agent to
// settle, which answer on a later turn).
void run(const Request& request, ControlStore& store, const Done& done);

// The command names in the dispatcher's order.
const std::vector<std::string_view>& commandNames();

// {"ok":true,"result":…} or {"error":…,"ok":false}, compact with sorted
// keys; the fixed fallback when the value cannot be written.
std::string encode(const Result& result);

// An encoded reply whose change did not reach the disk: an "ok" reply
// becomes {"error":`why`,"ok":false,"result":…}, keeping what it answered
// (the change applies in the running application all the same); a refusal
// stays as it was.
std::string unsaved(std::string_view encoded, const std::string& why);

// ---- shared pieces of the commands ----

// The session "id" names (its id, else a title ignoring case), or the
// caller's own session when "id" is absent, "this" or "current".
Session& resolve(const Request& request, ControlStore& store);
nlohmann::json describe(const Session& session, ControlStore& store);
nlohmann::json describe(const SessionGroup& group, ControlStore& store);
nlohmann::json describe(const Profile& profile);
// A colour argument as "#rrggbb": none for a missing, empty or "none"
// value; throws for anything that is not a colour.
std::optional<std::string> color(const std::optional<std::string>& raw);
// A group argument (id, else name ignoring case): none for a missing,
// empty or "none" value; throws for a group that does not exist.
std::optional<std::string> groupID(const std::optional<std::string>& raw, ControlStore& store);
// The group manage_group acts on, from "id", else "group".
std::string existingGroup(const Request& request, ControlStore& store);
// The profile "id" names (its UUID, else its name ignoring case).
Profile profile(const Request& request, const AppConfig& config);
// The last `count` lines of the text, trailing blank lines left out.
std::string tail(std::string_view text, std::int64_t count);

// ---- the commands ----
Session& newSession(const Request& request, ControlStore& store);
nlohmann::json manageGroup(const Request& request, ControlStore& store);
nlohmann::json manageProfile(const Request& request, ControlStore& store);
nlohmann::json status(ControlStore& store);
void checkForUpdates(ControlStore& store, const Done& done);

} // namespace ControlCommands
} // namespace zorvik
