#include "models/PersistedState.h"

#include "platform/JsonField.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace zorvik {

namespace {

using json = nlohmann::json;

void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
    if (value)
        object[key] = *value;
}

} // namespace

std::string PersistedState::encoded() const {
    json root = json::object();
    json list = json::array();
    for (const auto& s : sessions) {
        json o = json::object();
        o["cwd"] = s.cwd;
        putOptional(o, "customName", s.customName);
        o["muted"] = s.muted;
        putOptional(o, "groupID", s.groupID);
        putOptional(o, "colorHex", s.colorHex);
        putOptional(o, "claudeSessionID", s.claudeSessionID);
        putOptional(o, "agent", s.agent);
        list.push_back(std::move(o));
    }
    root["sessions"] = std::move(list);
    root["collapsedGroups"] = collapsedGroups;
    if (groups) {
        json g = json::array();
        for (const auto& group : *groups)
            g.push_back(group.toJson());
        root["groups"] = std::move(g);
    }
    return root.dump();
}

namespace {

// The longest string kept from the file, in bytes. Nothing stored is
// longer (names are capped far below it, paths at the system's limit);
// the JSON parser builds strings a byte at a time, so a file with a huge
// one is cut first, in one pass, rather than parsed whole.
constexpr std::size_t kMaxStoredString = 64 * 1024;

// The text with every string literal cut to its first `maxBytes` bytes,
// never inside an escape or a UTF-8 character; everything else unchanged.
std::string withLongStringsCut(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), std::size_t(1) << 20));
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t quote = text.find('"', i);
        out.append(text.substr(i, quote == std::string_view::npos ? quote : quote + 1 - i));
        if (quote == std::string_view::npos)
            break;
        i = quote + 1;
        std::size_t kept = 0;
        while (i < text.size() && text[i] != '"') {
            std::size_t unit = 1;
            if (text[i] == '\\') {
                unit = i + 1 < text.size() && text[i + 1] == 'u' ? 6 : 2;
                // A high surrogate goes with the low one after it.
                if (unit == 6 && i + 3 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
                    std::string_view("89abAB").find(text[i + 3]) != std::string_view::npos)
                    unit = 12;
            } else
                while (i + unit < text.size() && (static_cast<unsigned char>(text[i + unit]) & 0xC0) == 0x80)
                    ++unit; // the rest of a UTF-8 character
            unit = std::min(unit, text.size() - i);
            if (kept + unit > maxBytes) {
                // Past the cap: on to the closing quote without copying.
                while (i < text.size() && text[i] != '"') {
                    i = text.find_first_of("\"\\", i);
                    if (i == std::string_view::npos)
                        i = text.size();
                    else if (text[i] == '\\')
                        i += 2;
                }
                i = std::min(i, text.size());
                break;
            }
            out.append(text.substr(i, unit));
            kept += unit;
            i += unit;
        }
        if (i < text.size()) {
            out += '"';
            ++i;
        }
    }
    return out;
}

} // namespace

std::optional<PersistedState> PersistedState::decode(std::string_view original) {
    const std::string text = withLongStringsCut(original, kMaxStoredString);
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const json* sessions = JsonField::array(root, "sessions");
    PersistedState state;
    try {
        // Every session needs its folder and mute flag; the other keys may
        // be missing or null, but never of another type.
        auto collapsed = JsonField::strictTexts(root, "collapsedGroups");
        if (!sessions || !collapsed)
            return std::nullopt;
        for (const auto& o : *sessions) {
            if (!o.is_object())
                return std::nullopt;
            PersistedSession s;
            auto cwd = JsonField::strictText(o, "cwd");
            auto muted = JsonField::strictFlag(o, "muted");
            if (!cwd || !muted)
                return std::nullopt;
            s.cwd = std::move(*cwd);
            s.muted = *muted;
            s.customName = JsonField::strictText(o, "customName");
            s.groupID = JsonField::strictText(o, "groupID");
            s.colorHex = JsonField::strictText(o, "colorHex");
            s.claudeSessionID = JsonField::strictText(o, "claudeSessionID");
            s.agent = JsonField::strictText(o, "agent");
            state.sessions.push_back(std::move(s));
        }
        state.collapsedGroups = std::move(*collapsed);
    } catch (const JsonField::Refused&) {
        return std::nullopt;
    }
    if (auto groups = root.find("groups"); groups != root.end() && !groups->is_null()) {
        if (!groups->is_array())
            return std::nullopt;
        std::vector<SessionGroup> list;
        for (const auto& g : *groups) {
            auto group = SessionGroup::fromJson(g);
            if (!group)
                return std::nullopt;
            list.push_back(std::move(*group));
        }
        state.groups = std::move(list);
    }
    return state;
}

namespace ResumeCommands {

bool isValidConversationID(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> forConversation(AgentKind kind, std::string_view id) {
    if (!isValidConversationID(id))
        return std::nullopt;
    switch (kind) {
    case AgentKind::claude:
        return "claude --resume " + std::string(id);
    case AgentKind::codex:
        return "codex resume " + std::string(id);
    case AgentKind::antigravity:
        return "agy --conversation " + std::string(id);
    }
    return std::nullopt;
}

} // namespace ResumeCommands
} // namespace zorvik
