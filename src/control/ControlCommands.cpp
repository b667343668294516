#include "control/ControlCommands.h"

#include "control/ControlAppState.h"
#include "control/ControlSettings.h"
#include "catalog/AppVariant.h"
#include "catalog/RowLayout.h"
#include "platform/JsonField.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>

namespace zorvik::ControlCommands {

namespace {

using json = nlohmann::json;
using Handler = void (*)(const Request&, ControlStore&, const Done&);

} // namespace

// The commands that live in their own files.

void listSessions(const Request&, ControlStore&, const Done&);
void runNewSession(const Request&, ControlStore&, const Done&);
void focusSession(const Request&, ControlStore&, const Done&);
void closeSession(const Request&, ControlStore&, const Done&);
void updateSession(const Request&, ControlStore&, const Done&);
void readSession(const Request&, ControlStore&, const Done&);
void sendInput(const Request&, ControlStore&, const Done&);
void listGroups(const Request&, ControlStore&, const Done&);
void listProfiles(const Request&, ControlStore&, const Done&);
void launchProfile(const Request&, ControlStore&, const Done&);
void testHandoff(const Request&, ControlStore&, const Done&);

namespace {

struct Entry {
    std::string_view name;
    Handler handler;
};

// The dispatcher's table: the first entry whose name equals the command runs.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = {
        {"list_sessions", listSessions},
        {"new_session", runNewSession},
        {"focus_session", focusSession},
        {"close_session", closeSession},
        {"update_session", updateSession},
        {"read_session", readSession},
        {"send_input", sendInput},
        {"list_groups", listGroups},
        {"manage_group", [](const Request& r, ControlStore& s, const Done& d) { d(manageGroup(r, s)); }},
        {"list_profiles", listProfiles},
        {"manage_profile", [](const Request& r, ControlStore& s, const Done& d) { d(manageProfile(r, s)); }},
        {"launch_profile", launchProfile},
        {"get_settings",
         [](const Request&, ControlStore& s, const Done& d) { d(Settings::readable(s.config())); }},
        {"set_setting", Settings::setSetting},
        {"zorvik_status", [](const Request&, ControlStore& s, const Done& d) { d(status(s)); }},
        {"check_for_updates", [](const Request&, ControlStore& s, const Done& d) { checkForUpdates(s, d); }},
        {"test_handoff", testHandoff},
    };
    return entries;
}

// Nesting deeper than any request needs; copying such a value recurses
// once per level, so a hostile line could exhaust the main thread's stack.
constexpr int kMaxNesting = 512;

bool nestsTooDeeply(std::string_view line) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Failure unknownCommand(const std::string& name) { return Failure("Zorvik has no \"" + name + "\" command."); }

} // namespace

const std::vector<std::string_view>& commandNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Entry& e : table())
            out.push_back(e.name);
        return out;
    }();
    return names;
}

void run(const Request& request, ControlStore& store, const Done& done) {
    for (const Entry& e : table()) {
        if (e.name == request.command()) {
            e.handler(request, store, done);
            return;
        }
    }
    throw unknownCommand(request.command());
}

void testHandoff(const Request& request, ControlStore& store, const Done& done) {
    if (AppVariants::current() != AppVariant::test)
        throw unknownCommand(request.command());
    std::optional<std::string> target = request.string("target");
    if (!target) {
        if (const char* env = std::getenv("ZORVIK_HANDOFF_TEST_TARGET"); env && *env)
            target = std::string(env);
    }
    if (!target)
        throw Failure("test_handoff needs a target app.");
    std::optional<std::string> fault = request.string("fault");
    if (fault && *fault != "crash" && *fault != "freezeMain" && *fault != "stopReading" && *fault != "noReady")
        throw Failure("No fault called " + *fault + ".");
    const std::optional<std::int64_t> trial = request.intValue("trial");
    const std::string path = AppVariants::expandTilde(*target);
    if (auto refusal = store.appState().handOverForTesting(path, fault, trial, store))
        throw Failure(*refusal);
    done(json{{"started", true}, {"pid", static_cast<std::int64_t>(::getpid())}});
}

std::string encode(const Result& result) {
    json reply = json::object();
    if (const auto* value = std::get_if<json>(&result)) {
        reply["ok"] = true;
        reply["result"] = *value;
    } else {
        reply["error"] = std::get<Failure>(result).message;
        reply["ok"] = false;
    }
    try {
        // Invalid UTF-8 from a terminal or a file becomes U+FFFD rather
        // than costing the whole reply.
        return reply.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string(encodingFailedReply);
    }
}

std::string unsaved(std::string_view encoded, const std::string& why) {
    json reply = json::parse(encoded, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object() || reply.value("ok", false) != true)
        return std::string(encoded);
    reply["ok"] = false;
    reply["error"] = why;
    try {
        return reply.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string(encodingFailedReply);
    }
}

void Done::turn(const std::function<void()>& body) const {
    try {
        body();
    } catch (const Failure& f) {
        reply_(Result(f));
    } catch (const RowLayout::Invalid& e) {
        reply_(Result(Failure(e.message)));
    } catch (const std::exception& e) {
        reply_(Result(Failure(e.what())));
    }
}

void respond(std::string_view line, ControlStore* store, Reply reply) {
    // Exactly one reply, whatever a command does after answering.
    auto once = std::make_shared<Reply>(std::move(reply));
    const Done done([once](const Result& result) {
        if (!*once)
            return;
        Reply r = std::move(*once);
        *once = nullptr;
        r(encode(result));
    });

    done.turn([&] {
        const json parsed = nestsTooDeeply(line) ? json() : JsonField::parseObject(line);
        const std::string* command = JsonField::string(parsed, "command");
        if (!command)
            throw Failure("Expected a JSON object with a \"command\".");
        if (!store)
            throw startingUp();
        run(Request::fromObject(*command, parsed), *store, done);
    });
}

} // namespace zorvik::ControlCommands
