/*
 * Helpers that turn what a caller typed into sessions, groups, profiles and colours, and turn
 * those objects into JSON for replies. Lookups by id go through the whole list for an exact id
 * before trying names without regard to case, so a name that equals another entry's id cannot win
 * over it. A lookup that finds nothing throws a Failure that tells the caller what to use instead.
 */
#include "control/ControlCommands.h"

#include "text/Text.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"
#include "catalog/ColorPalette.h"

#include <cctype>

namespace zorvik::ControlCommands {

using json = nlohmann::json;

namespace {

// The cast matters because std::isxdigit is undefined for negative values, which bytes of
// non-ASCII text have where char is signed.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

// A missing id, "this" and "current" all mean the session the request came from. An id that was
// given but matches nothing is refused and does not fall back to the caller.
Session& resolve(const Request& request, ControlStore& store) {
    const std::optional<std::string> id = request.string("id");
    if (id && *id != "this" && *id != "current") {
        for (Session* s : store.sessions())
            if (s->id() == *id)
                return *s;
        // Titles need not be unique; the first match in display order wins.
        for (Session* s : store.displaySessions())
            if (text::equalsIgnoringCase(s->displayTitle(), *id))
                return *s;
        throw Failure("No session \u201C" + *id + "\u201D. Call list_sessions for the current ids.");
    }
    // A caller whose session is no longer in the store falls through to the refusal below.
    if (const auto& caller = request.session()) {
        for (Session* s : store.sessions())
            if (s->id() == *caller)
                return *s;
    }
    throw Failure("This command needs an \"id\" \u2014 the caller isn't running in a Zorvik session.");
}

// Fields with nothing to report are left out of the object instead of being sent as null, so
// readers must test for their presence.
json describe(const Session& session, ControlStore& store) {
    const StatusSnapshot& status = session.agent().status();
    json o = {
        {"id", session.id()},
        {"title", session.displayTitle()},
        {"cwd", session.cwd()},
        {"focused", store.focusedSessionID() == session.id()},
        {"status", status.statusTitle()},
        {"needsYou", status.needsYou()},
        {"working", status.isWorking()},
        {"muted", session.muted()},
        {"stuck", session.agent().stuck()},
    };
    if (const auto& gid = session.groupID()) {
        // If no group has the session's group id, "group" is left out and the bare id is not
        // reported.
        for (const SessionGroup& g : store.groups()) {
            if (g.id == *gid) {
                o["group"] = g.name;
                break;
            }
        }
    }
    if (const auto& c = session.color())
        o["color"] = *c;
    // The model's name is preferred and its id is the fallback; an empty string counts as missing
    // for both.
    if (status.modelName && !status.modelName->empty())
        o["model"] = *status.modelName;
    else if (status.modelID && !status.modelID->empty())
        o["model"] = *status.modelID;
    if (status.ctxPct)
        o["contextPercent"] = *status.ctxPct;
    if (std::string mode = status.shortMode(); !mode.empty())
        o["mode"] = std::move(mode);
    if (status.branch)
        o["branch"] = *status.branch;
    if (const auto& summary = session.agent().aiSummary())
        o["activity"] = *summary;
    if (status.agentCount > 0)
        o["subagents"] = status.agentCount;
    if (status.issue)
        o["issue"] = std::string(toString(*status.issue));
    if (auto resume = store.resumeCommand(session))
        o["resumeCommand"] = *resume;
    return o;
}

json describe(const SessionGroup& group, ControlStore& store) {
    json ids = json::array();
    // Walks the sessions in display order, so the ids come out in that order too. A session
    // without a group never equals a group id.
    for (Session* s : store.displaySessions())
        if (s->groupID() == group.id)
            ids.push_back(s->id());
    json o = {{"id", group.id}, {"name", group.name}, {"sessions", std::move(ids)}};
    if (group.colorHex)
        o["color"] = *group.colorHex;
    return o;
}

json describe(const Profile& profile) {
    json o = {{"id", profile.id.toString()}, {"name", profile.name}, {"cwd", profile.cwd}};
    if (profile.command && !profile.command->empty())
        o["command"] = *profile.command;
    return o;
}

// An empty result means no colour, whether the value was missing, blank or "none". " #A1B2C3 "
// becomes "#a1b2c3", while a palette name gives the hex string from the palette.
std::optional<std::string> color(const std::optional<std::string>& raw) {
    if (!raw)
        return std::nullopt;
    const std::string text = text::lowercased(text::trimWhitespace(*raw));
    if (text.empty() || text == "none")
        return std::nullopt;
    // Only a # with six hex digits passes. A short form such as "#abc" goes on to the name search
    // and is refused there unless the palette has such a name.
    if (text.size() == 7 && text[0] == '#') {
        bool hex = true;
        for (std::size_t i = 1; i < 7; ++i)
            hex = hex && isHexDigit(text[i]);
        if (hex)
            return text;
    }
    std::string names;
    for (const PaletteEntry& e : colorPalette) {
        if (text::lowercased(e.name) == text)
            return std::string(e.hex);
        if (!names.empty())
            names += ", ";
        names += text::lowercased(e.name);
    }
    throw Failure("\u201C" + text + "\u201D isn't a colour. Use #rrggbb or one of: " + names + ".");
}

// An empty result means no group; a name or id that matches nothing throws, so a typing error is
// not taken for a request to leave the group.
std::optional<std::string> groupID(const std::optional<std::string>& raw, ControlStore& store) {
    if (!raw)
        return std::nullopt;
    const std::string text(text::trimWhitespace(*raw));
    if (text.empty() || text == "none")
        return std::nullopt;
    const std::vector<SessionGroup> groups = store.groups();
    for (const SessionGroup& g : groups)
        if (g.id == text)
            return g.id;
    for (const SessionGroup& g : groups)
        if (text::equalsIgnoringCase(g.name, text))
            return g.id;
    throw Failure("No group \u201C" + text + "\u201D. Call list_groups, or create it with manage_group.");
}

std::string existingGroup(const Request& request, ControlStore& store) {
    std::optional<std::string> raw = request.rawString("id");
    // "group" is read only when "id" is absent. An "id" of "none" is not replaced by it and ends
    // in the refusal below, since this lookup must yield a group.
    if (!raw)
        raw = request.rawString("group");
    if (auto id = groupID(raw, store))
        return *id;
    throw Failure(request.command() + " needs the group's \"id\" or name.");
}

// Returned by value, so changing the result does not change the stored profile.
Profile profile(const Request& request, const AppConfig& config) {
    const std::string id = request.require("id");
    for (const Profile& p : config.profiles())
        if (p.id.toString() == id)
            return p;
    for (const Profile& p : config.profiles())
        if (text::equalsIgnoringCase(p.name, id))
            return p;
    throw Failure("No profile \u201C" + id + "\u201D. Call list_profiles for the current ones.");
}

// Gives the last count lines after dropping blank ones at the end. "a\nb\n\n" splits into "a", "b"
// and two empty pieces; those two go, and a count of 2 gives "a\nb".
std::string tail(std::string_view text, std::int64_t count) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    auto blank = [](std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; };
    // Only the blank lines at the end go; those in between are kept and use up the count.
    while (!lines.empty() && blank(lines.back()))
        lines.pop_back();
    // A negative count is taken as 0, which gives an empty string; converted directly it would
    // become a huge unsigned number and return everything.
    const std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    // With 5 lines and a count of 2 this starts at index 3. The comparison comes first because the
    // unsigned subtraction would wrap when fewer lines exist than were asked for.
    const std::size_t from = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from)
            out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace zorvik::ControlCommands
