/*
 * Turns a hand-over message into JSON text and back. The text is an object with one member, whose
 * name tells the kind and whose value holds the fields. Encoding visits the variant and wraps what
 * the matching fields overload returns, except for a Snapshot, which is written directly as text.
 * Decoding lifts long strings out, parses the shortened text, finds the one kind and lets readKind
 * build the struct through a Reader. Two thread-local pointers, set while decode runs, link the
 * reading code to the lifted strings and to the payload's buffer.
 */
#include "handoff/HandoffMessage.h"

#include "catalog/SettingsTable.h"
#include "platform/WallTime.h"
#include "update/Crypto.h"
#include "vt/Vectorize.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zorvik::HandoffMessageJson {

namespace {

using json = nlohmann::json;
using namespace HandoffMessages;

// The position is the variant's index: name() looks a kind up by index(), and readKind switches on
// the same numbers, so "snapshot" at 5 must stay in step with case 5. An extra name fails to
// compile, but a missing one only leaves an empty name at the end.
constexpr std::array<std::string_view, std::variant_size_v<HandoffMessage>> kindNames{
    "hello", "welcome", "refused",   "prepared", "terminals", "snapshot", "snapshotsDone", "ready",
    "released", "heartbeat", "created", "closed", "updated",   "failed",   "commit",        "quitting",
    "takeBack", "screenInPlace", "screenTail", "keyboardTaken", "inputHandedOver"};

[[noreturn]] void fail(const std::string& what) { throw HandoffMessageError(what); }

// ---- writing ----

json date(Time t) {
    // Gives milliseconds since the clock's epoch: an integer when nothing is left below a
    // millisecond, otherwise a fraction. Reader::asDate takes both forms.
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t whole = ns / 1'000'000;
    std::int64_t rest = ns % 1'000'000;
    // Division rounds towards zero, so a time before the epoch leaves a negative rest. For
    // -1,500,000 ns, whole is -1 and rest -500,000; the step makes them -2 and 500,000, which
    // still add up to -1.5 ms.
    if (rest < 0) {
        rest += 1'000'000;
        --whole;
    }
    if (rest == 0)
        return whole;
    // Near 1.7e12 ms a double's steps are about 0.00024 ms, so single nanoseconds do not survive.
    // The reader therefore rounds to microseconds.
    return double(whole) + double(rest) / 1e6;
}


template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
    // An empty optional leaves its key out instead of writing null. Reader::optional gives the
    // same result for both.
    if (value)
        object[key] = *value;
}

void putOptionalDate(json& object, const char* key, const std::optional<Time>& value) {
    if (value)
        object[key] = date(*value);
}

json conversation(const SavedConversation& c) {
    json j = {{"id", c.id}};
    if (c.agent)
        j["agent"] = std::string(toString(*c.agent));
    return j;
}

// The keys and the choice between required and optional must match readRecord. Dropping a key that
// it reads as required makes the whole message fail there.
json record(const HandoffSessionRecord& r) {
    json j = json::object();
    j["id"] = r.id;
    j["number"] = r.number;
    j["createdAt"] = date(r.createdAt);
    j["isScratch"] = r.isScratch;
    putOptional(j, "ownerID", r.ownerID);
    putOptional(j, "profileName", r.profileName);
    putOptional(j, "command", r.command);
    j["title"] = r.title;
    putOptional(j, "customTitle", r.customTitle);
    putOptionalDate(j, "customTitleAt", r.customTitleAt);
    j["cwd"] = r.cwd;
    putOptional(j, "groupID", r.groupID);
    putOptional(j, "color", r.color);
    j["muted"] = r.muted;
    if (r.verifiedAgent)
        j["verifiedAgent"] = std::string(toString(*r.verifiedAgent));
    j["everReported"] = r.everReported;
    if (r.lastConversation)
        j["lastConversation"] = conversation(*r.lastConversation);
    // This one travels as a number of seconds, unlike the dates around it, which are in
    // milliseconds. readRecord undoes it with WallTimes::fromSeconds.
    j["promptAnsweredAt"] = WallTimes::seconds(r.promptAnsweredAt);
    putOptionalDate(j, "claudeExitedAt", r.claudeExitedAt);
    j["notified"] = r.notified;
    // Written only when true, since optionalBoolean reads a missing key as false. The flags of
    // Welcome, Prepared and Ready work the same way.
    if (r.waitingToStart)
        j["waitingToStart"] = true;
    return j;
}

json store(const HandoffStoreRecord& s) {
    json groups = json::array();
    // A group writes its own form, and readStore hands each item back to SessionGroup::fromJson.
    for (const SessionGroup& g : s.groups)
        groups.push_back(g.toJson());
    json j = json::object();
    j["order"] = s.order;
    j["groups"] = std::move(groups);
    j["collapsedGroups"] = s.collapsedGroups;
    putOptional(j, "focusedSessionID", s.focusedSessionID);
    j["quickTerminalOpenFor"] = s.quickTerminalOpenFor;
    j["sessionCounter"] = s.sessionCounter;
    putOptional(j, "windowFrame", s.windowFrame);
    j["wasActive"] = s.wasActive;
    putOptional(j, "windowClientArea", s.windowClientArea);
    putOptional(j, "keyboardFocus", s.keyboardFocus);
    return j;
}

json records(const std::vector<HandoffSessionRecord>& sessions) {
    json list = json::array();
    for (const HandoffSessionRecord& r : sessions)
        list.push_back(record(r));
    return list;
}

json bounds(const ScreenSnapshot::Bounds& b) {
    // The JSON library makes an object, not a list, of a braced list whose items are all pairs
    // starting with a string. The overloads below rely on that too.
    return {{"scrollbackLines", b.scrollbackLines}, {"values", b.values}, {"bytes", b.bytes}};
}
// There is one overload for each kind that has fields, chosen by type when encode visits the
// variant. Their keys are the ones readKind asks for, so a change here needs the same change
// there.
json fields(const Hello& m) {
    json j = {{"protocolVersion", m.protocolVersion}, {"token", m.token}, {"version", m.version}};
    if (m.screenBounds)
        j["screenBounds"] = bounds(*m.screenBounds);
    return j;
}
json fields(const Welcome& m) {
    json j = {{"store", store(m.store)}, {"sessions", records(m.sessions)}};
    if (m.screenBounds)
        j["screenBounds"] = bounds(*m.screenBounds);
    if (m.laterScreens)
        j["laterScreens"] = true;
    if (m.screenTails)
        j["screenTails"] = true;
    if (m.keyboardHandOver)
        j["keyboardHandOver"] = true;
    if (m.closedBeforeTrial)
        j["closedBeforeTrial"] = true;
    return j;
}
json fields(const Prepared& m) {
    json j = json::object();
    // An empty list is still written, so the reader can tell "no screens" from "not said", which
    // leaves the key out.
    if (m.firstScreens)
        j["firstScreens"] = *m.firstScreens;
    if (m.givesScreensBack)
        j["givesScreensBack"] = true;
    if (m.talliesReads)
        j["talliesReads"] = true;
    if (m.screenTails)
        j["screenTails"] = true;
    if (m.keyboardHandOver)
        j["keyboardHandOver"] = true;
    return j;
}
json fields(const Refused& m) { return {{"reason", m.reason}}; }
json fields(const Terminals& m) {
    json list = json::array();
    for (const HandoffTerminal& t : m.terminals)
        list.push_back({{"id", t.id}, {"pid", t.pid}});
    // The list goes under the key "_0", which readKind asks for by that exact name.
    return {{"_0", std::move(list)}, {"detachedAt", date(m.detachedAt)}};
}
json fields(const Ready& m) {
    json j = {{"attached", m.attached}, {"gapMilliseconds", m.gapMilliseconds}};
    if (m.givesScreensBack)
        j["givesScreensBack"] = true;
    if (m.takesControlSocket)
        j["takesControlSocket"] = true;
    return j;
}
json fields(const TakeBack& m) {
    json lines = json::object();
    for (const auto& [id, count] : m.scrollback)
        lines[id] = count;
    return {{"scrollback", std::move(lines)}};
}
json fields(const Heartbeat& m) {
    json counts = json::object();
    for (const auto& [id, count] : m.bytesRead)
        counts[id] = count;
    return {{"sequence", m.sequence}, {"bytesRead", std::move(counts)}};
}
json fields(const Created& m) { return {{"record", record(m.record)}, {"pid", m.pid}}; }
json fields(const Closed& m) { return {{"id", m.id}}; }
json fields(const Released& m) {
    json j = json::object();
    if (m.windowFrame)
        j["windowFrame"] = *m.windowFrame;
    if (m.windowClientArea)
        j["windowClientArea"] = *m.windowClientArea;
    return j;
}
json fields(const ScreenInPlace& m) { return {{"id", m.id}}; }
// A JSON string must be valid UTF-8, which raw terminal bytes need not be, so they go as Base64.
json fields(const ScreenTail& m) { return {{"id", m.id}, {"data", Crypto::base64(m.data)}}; }
json fields(const InputHandedOver& m) {
    json input = json::object();
    for (const auto& [id, bytes] : m.input)
        input[id] = Crypto::base64(bytes);
    return {{"input", std::move(input)}};
}
json fields(const Updated& m) { return {{"store", store(m.store)}, {"sessions", records(m.sessions)}}; }
json fields(const Failed& m) { return {{"reason", m.reason}}; }
// The kinds without fields.
template <class M>
json fields(const M&) {
    // A new kind with fields but no overload of its own would land here and be sent empty, without
    // a compile error. Snapshot also needs this to compile in the visit, although encode returns
    // before calling it.
    return json::object();
}

// ---- reading ----

// Long plain strings (a snapshot's Base64) are lifted out of the text
// before the JSON parser sees it, which would otherwise spend most of its
// time on them, and put back when a field is read. A lifted string stands
// in the text as the mark, then its index.
constexpr std::size_t liftedLength = 4096;
// JSON does not allow this character unescaped inside a string, so lift writes it as an escape and
// the parser turns it back into one character for asText to find.
constexpr char liftMark = '\x01';
// Not owned: it points to a vector in decode's frame and is null when nothing was lifted. Being
// per thread, it lets decodes on different threads run side by side.
thread_local const std::vector<std::string_view>* liftedStrings = nullptr;
// The payload being read: a lifted snapshot text is decoded over it.
thread_local std::string* ownPayload = nullptr;

// Printable ASCII only: nothing the parser would have had to check or
// unescape. Written as a plain reduction over the bytes, which the compiler
// turns into wide vector code: a snapshot's text runs to tens of megabytes.
ZORVIK_VECTORIZED bool plain(std::string_view body) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const std::uint8_t c = p[i];
        // The subtraction wraps, so one comparison checks both ends: 0x1F becomes 0xFF and is bad,
        // 0x7E becomes 0x5E and passes, 0x7F becomes 0x5F and is bad. A backslash is refused
        // because the parser would have to unescape it.
        bad |= std::uint8_t(std::uint8_t(c - 0x20) > 0x5E) | std::uint8_t(c == '\\');
    }
    return bad == 0;
}

std::string lift(std::string_view payload, std::vector<std::string_view>& strings) {
    std::string text;
    // copied marks the end of what text already holds; pos is where the search for the next string
    // starts. Short strings move only pos, so they are copied along with the next stretch.
    std::size_t copied = 0, pos = 0;
    for (;;) {
        const std::size_t open = payload.find('"', pos);
        if (open == std::string_view::npos)
            break;
        std::size_t close = open;
        for (;;) {
            close = payload.find('"', close + 1);
            if (close == std::string_view::npos)
                break;
            // A quote ends the string only after an even number of backslashes: in a\" the single
            // one escapes the quote, while in a\\" the two stand for one backslash and the quote
            // closes. The count stops at the opening quote at the latest, so it cannot run out of
            // the payload.
            std::size_t backslashes = 0;
            while (payload[close - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                break;
        }
        // A string that never closes ends the scan. What remains is left as it was, for the parser
        // to refuse.
        if (close == std::string_view::npos)
            break;
        const std::string_view body = payload.substr(open + 1, close - open - 1);
        const std::size_t next = payload.find_first_not_of(" \t\r\n", close + 1);
        // A string followed by a colon is a member name. Names stay in the text because find() and
        // items() compare or return them directly, without asText to put them back.
        const bool isKey = next != std::string_view::npos && payload[next] == ':';
        if (body.size() >= liftedLength && !isKey && plain(body)) {
            text.append(payload.substr(copied, open + 1 - copied));
            text += "\\u0001";
            text += std::to_string(strings.size());
            text += '"';
            strings.push_back(body);
            copied = close + 1;
        }
        // Going on after the closing quote keeps openings and closings in step; starting any
        // earlier would take this string's end for the next one's start.
        pos = close + 1;
    }
    if (strings.empty())
        return {};
    text.append(payload.substr(copied));
    return text;
}

// The members of one object, read by name, each with its type checked.
class Reader {
public:
    // Keeps a reference, so the parsed value must outlive the Reader. The second argument only
    // names the place in error messages.
    Reader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

    // Null counts as missing here, while required passes a null on to the type check. So
    // "color":null reads as no color, but "title":null fails as not text.
    const json* optional(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    const json& required(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end())
            fail(where_ + " has no " + key);
        return *it;
    }

    std::string text(const char* key) const { return std::string(asText(required(key), key)); }
    // The text in place: valid while the parsed value and payload live.
    std::string_view textView(const char* key) const { return asText(required(key), key); }
    bool boolean(const char* key) const {
        const json& v = required(key);
        if (!v.is_boolean())
            fail(where_ + "." + key + " is not a Boolean");
        return v.get<bool>();
    }
    std::int64_t integer(const char* key) const { return asInteger(required(key), key); }
    // A value outside the range fails rather than being cut: 4294967297 would otherwise arrive as
    // 1.
    std::int32_t integer32(const char* key) const {
        const std::int64_t v = integer(key);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            fail(where_ + "." + key + " does not fit 32 bits");
        return std::int32_t(v);
    }
    double number(const char* key) const {
        const json& v = required(key);
        if (!v.is_number())
            fail(where_ + "." + key + " is not a number");
        return v.get<double>();
    }
    Time date(const char* key) const { return asDate(required(key), key); }
    std::vector<std::string> texts(const char* key) const {
        const json& v = required(key);
        if (!v.is_array())
            fail(where_ + "." + key + " is not a list");
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const json& item : v)
            out.emplace_back(asText(item, key));
        return out;
    }
    const json& object(const char* key) const { return asObject(required(key), key); }
    const json& array(const char* key) const {
        const json& v = required(key);
        if (!v.is_array())
            fail(where_ + "." + key + " is not a list");
        return v;
    }

    std::optional<std::string> optionalText(const char* key) const {
        const json* v = optional(key);
        return v ? std::optional(std::string(asText(*v, key))) : std::nullopt;
    }
    // Absent (or null) reads as false.
    bool optionalBoolean(const char* key) const { return optional(key) && boolean(key); }
    std::optional<Time> optionalDate(const char* key) const {
        const json* v = optional(key);
        return v ? std::optional(asDate(*v, key)) : std::nullopt;
    }
    // Only a missing or null agent reads as none. A name that agentKindFromString does not know
    // fails the message.
    std::optional<AgentKind> optionalAgent(const char* key) const {
        const json* v = optional(key);
        if (!v)
            return std::nullopt;
        const auto kind = agentKindFromString(asText(*v, key));
        if (!kind)
            fail(where_ + "." + key + " is no agent");
        return kind;
    }

    // The view points into the parsed value, or into the payload when the string was lifted;
    // text() copies it, textView() does not. Text fields must be read through here, or a long one
    // would come out as the mark and its index.
    std::string_view asText(const json& v, const char* key) const {
        if (!v.is_string())
            fail(where_ + "." + key + " is not text");
        const std::string& text = v.get_ref<const std::string&>();
        if (liftedStrings && text.size() > 1 && text[0] == liftMark) {
            const std::size_t index = std::size_t(std::strtoull(text.c_str() + 1, nullptr, 10));
            // An index beyond the list names no lifted string, so the text is returned as it
            // stands.
            if (index < liftedStrings->size())
                return (*liftedStrings)[index];
        }
        return text;
    }
    std::int64_t asInteger(const json& v, const char* key) const {
        // The parser stores 5 as unsigned and -5 as signed, and is_number_integer is true for
        // both, hence the two branches. 9223372036854775807 still passes, the next number up does
        // not, and 3.0 is refused as a float.
        if (v.is_number_integer() && !v.is_number_unsigned())
            return v.get<std::int64_t>();
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(v.get<std::uint64_t>());
        fail(where_ + "." + key + " is not a 64-bit integer");
    }
    Time asDate(const json& v, const char* key) const {
        if (v.is_number_integer() && !v.is_number_unsigned())
            return Time(std::chrono::milliseconds(v.get<std::int64_t>()));
        // The limit is 9,223,372,036,854 ms, the largest count that can still be multiplied to
        // 64-bit nanoseconds. A larger unsigned number falls through to the error at the end.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max() / 1'000'000))
            return Time(std::chrono::milliseconds(std::int64_t(v.get<std::uint64_t>())));
        if (v.is_number_float()) {
            const double ms = v.get<double>();
            // Rounding down keeps the fraction from going negative: -1.5 splits into -2 and 0.5,
            // and -2 ms plus 500 microseconds is -1.5 ms again. A fraction of 0.9997 rounds to
            // 1000 microseconds, which the addition carries into the next millisecond.
            const double whole = std::floor(ms);
            if (std::fabs(whole) > 9.2e12) // past the clock's range in nanoseconds
                fail(where_ + "." + key + " is out of range");
            const auto micros = std::llround((ms - whole) * 1000.0);
            return Time(std::chrono::duration_cast<Time::duration>(std::chrono::milliseconds(std::int64_t(whole)) +
                                                                    std::chrono::microseconds(micros)));
        }
        fail(where_ + "." + key + " is not a date");
    }
    const json& asObject(const json& v, const char* key) const {
        if (!v.is_object())
            fail(where_ + "." + key + " is not an object");
        return v;
    }

private:
    const json& object_;
    std::string where_;
};

SavedConversation readConversation(const json& j) {
    Reader r(j, "lastConversation");
    return {r.text("id"), r.optionalAgent("agent")};
}

HandoffSessionRecord readRecord(const json& j) {
    // List items arrive here unchecked, and a Reader over a non-object would only report a missing
    // id.
    if (!j.is_object())
        fail("a session record is not an object");
    Reader r(j, "session record");
    HandoffSessionRecord s;
    s.id = r.text("id");
    s.number = r.integer("number");
    s.createdAt = r.date("createdAt");
    s.isScratch = r.boolean("isScratch");
    s.ownerID = r.optionalText("ownerID");
    s.profileName = r.optionalText("profileName");
    s.command = r.optionalText("command");
    s.title = r.text("title");
    s.customTitle = r.optionalText("customTitle");
    s.customTitleAt = r.optionalDate("customTitleAt");
    s.cwd = r.text("cwd");
    s.groupID = r.optionalText("groupID");
    s.color = r.optionalText("color");
    s.muted = r.boolean("muted");
    s.verifiedAgent = r.optionalAgent("verifiedAgent");
    s.everReported = r.boolean("everReported");
    if (const json* c = r.optional("lastConversation"))
        s.lastConversation = readConversation(r.asObject(*c, "lastConversation"));
    s.promptAnsweredAt = WallTimes::fromSeconds(r.number("promptAnsweredAt"));
    s.claudeExitedAt = r.optionalDate("claudeExitedAt");
    s.notified = r.boolean("notified");
    s.waitingToStart = r.optionalBoolean("waitingToStart");
    return s;
}

std::vector<HandoffSessionRecord> readRecords(const Reader& r, const char* key) {
    std::vector<HandoffSessionRecord> out;
    // Keeps the order of the list. One unreadable record fails the whole message, so no partly
    // read list gets out.
    for (const json& item : r.array(key))
        out.push_back(readRecord(item));
    return out;
}

HandoffStoreRecord readStore(const json& j) {
    Reader r(j, "store record");
    HandoffStoreRecord s;
    s.order = r.texts("order");
    for (const json& item : r.array("groups")) {
        auto group = SessionGroup::fromJson(item);
        // An unreadable group ends the decode instead of being skipped, as order and
        // collapsedGroups beside it would still be taken over in full.
        if (!group)
            fail("a session group cannot be read");
        s.groups.push_back(std::move(*group));
    }
    s.collapsedGroups = r.texts("collapsedGroups");
    s.focusedSessionID = r.optionalText("focusedSessionID");
    s.quickTerminalOpenFor = r.texts("quickTerminalOpenFor");
    s.sessionCounter = r.integer("sessionCounter");
    s.windowFrame = r.optionalText("windowFrame");
    s.wasActive = r.boolean("wasActive");
    s.windowClientArea = r.optionalText("windowClientArea");
    s.keyboardFocus = r.optionalText("keyboardFocus");
    return s;
}

// A text lifted from the payload is decoded to the payload's start (the
// bytes never overtake the characters still to read), and the payload's
// buffer becomes the bytes. The other fields are read by then.
std::string readBytes(std::string_view text) {
    std::string* payload = ownPayload;
    // Only a lifted text lies inside the payload's buffer. A shorter one lives in the parsed value
    // and is decoded into a new string below.
    if (payload && text.data() >= payload->data() && text.data() + text.size() <= payload->data() + payload->size()) {
        // Decoding in place works because four characters give at most three bytes: after 8
        // characters are read, at most 6 bytes are written.
        const auto size = Crypto::decodeBase64Into(payload->data(), text);
        if (!size)
            fail("snapshot.data is not Base64");
        // The buffer is about to be moved away. From here on the other lifted views no longer hold
        // their text, so no field may be read after this one.
        ownPayload = nullptr;
        std::string bytes = std::move(*payload);
        bytes.resize(*size);
        return bytes;
    }
    auto decoded = Crypto::decodeBase64(text);
    if (!decoded)
        fail("snapshot.data is not Base64");
    return std::move(*decoded);
}

// The screen bounds a side names, each a count of at least one.
std::optional<ScreenSnapshot::Bounds> readBounds(const Reader& r) {
    if (!r.optional("screenBounds"))
        return std::nullopt;
    const Reader b(r.object("screenBounds"), "screenBounds");
    const std::int64_t lines = b.integer("scrollbackLines"), values = b.integer("values"), bytes = b.integer("bytes");
    // Checked before the casts below, where -1 would turn into a huge unsigned count.
    if (lines < 1 || values < 1 || bytes < 1)
        fail("screenBounds holds a count below one");
    return ScreenSnapshot::Bounds{lines, std::size_t(values), std::size_t(bytes)};
}

// kind is an index into kindNames, and decode has already checked that value is an object. Unknown
// members are ignored; missing required ones fail.
HandoffMessage readKind(std::size_t kind, const json& value) {
    const Reader r(value, std::string(kindNames[kind]));
    switch (kind) {
    case 0: return Hello{r.integer("protocolVersion"), r.text("token"), r.text("version"), readBounds(r)};
    case 1:
        // The values fill the struct by position. The four flags share one type, so swapping two
        // of them, here or in the struct, still compiles and silently mixes them up.
        return Welcome{readStore(r.object("store")), readRecords(r, "sessions"), r.optionalBoolean("laterScreens"),
                       r.optionalBoolean("screenTails"), r.optionalBoolean("keyboardHandOver"),
                       r.optionalBoolean("closedBeforeTrial"), readBounds(r)};
    case 2: return Refused{r.text("reason")};
    case 3: {
        Prepared m;
        // Without the key firstScreens stays unset, which differs from an empty list.
        if (r.optional("firstScreens"))
            m.firstScreens = r.texts("firstScreens");
        m.givesScreensBack = r.optionalBoolean("givesScreensBack");
        m.talliesReads = r.optionalBoolean("talliesReads");
        m.screenTails = r.optionalBoolean("screenTails");
        m.keyboardHandOver = r.optionalBoolean("keyboardHandOver");
        return m;
    }
    case 4: {
        Terminals m;
        for (const json& item : r.array("_0")) {
            const Reader t(r.asObject(item, "_0"), "terminal");
            m.terminals.push_back({t.text("id"), t.integer32("pid")});
        }
        m.detachedAt = r.date("detachedAt");
        return m;
    }
    case 5: {
        std::string id = r.text("id"); // before the data is decoded over the payload
        return Snapshot{std::move(id), readBytes(r.textView("data"))};
    }
    case 6: return SnapshotsDone{};
    case 7:
        return Ready{r.integer("attached"), r.integer("gapMilliseconds"), r.optionalBoolean("givesScreensBack"),
                     r.optionalBoolean("takesControlSocket")};
    case 8: return Released{r.optionalText("windowFrame"), r.optionalText("windowClientArea")};
    case 9: {
        Heartbeat m;
        m.sequence = r.integer("sequence");
        for (const auto& [id, count] : r.object("bytesRead").items()) {
            // Both of the parser's integer forms are accepted as long as the value is not
            // negative, so the conversion to unsigned below cannot wrap. The error names the id
            // concerned.
            if (!count.is_number_unsigned() && !(count.is_number_integer() && count.get<std::int64_t>() >= 0))
                fail("heartbeat.bytesRead of " + id + " is not a byte count");
            m.bytesRead.emplace(id, count.get<std::uint64_t>());
        }
        return m;
    }
    case 10: return Created{readRecord(r.object("record")), r.integer32("pid")};
    case 11: return Closed{r.text("id")};
    case 12: return Updated{readStore(r.object("store")), readRecords(r, "sessions")};
    case 13: return Failed{r.text("reason")};
    case 14: return Commit{};
    case 15: return Quitting{};
    case 17: return ScreenInPlace{r.text("id")};
    case 18: {
        std::string id = r.text("id"); // before the data is decoded over the payload
        return ScreenTail{std::move(id), readBytes(r.textView("data"))};
    }
    case 19: return KeyboardTaken{};
    case 20: {
        InputHandedOver m;
        for (const auto& [id, text] : r.object("input").items()) {
            // A value that is not text takes the same error path as bad Base64. Each one is
            // decoded into its own bytes, not over the payload, where the other entries' lifted
            // texts may still be waiting.
            auto bytes = text.is_string() ? Crypto::decodeBase64(r.asText(text, "input")) : std::nullopt;
            if (!bytes)
                fail("inputHandedOver.input of " + id + " is not Base64");
            m.input.emplace(id, std::move(*bytes));
        }
        return m;
    }
    // This is index 16, "takeBack", the only one without a case of its own. A kind added to the
    // table but not to the switch would end up here and be read as a TakeBack.
    default: {
        TakeBack m;
        for (const auto& [id, count] : r.object("scrollback").items()) {
            if (!count.is_number_integer())
                fail("takeBack.scrollback of " + id + " is not a number of lines");
            // The running version's own setting, held to this version's range.
            m.scrollback.emplace(id, withinRange(settingDescriptor(SettingId::scrollbackLines),
                                                 count.get<std::int64_t>()));
        }
        return m;
    }
    }
}

} // namespace

std::string_view name(const HandoffMessage& message) { return kindNames[message.index()]; }

// A snapshot is mostly Base64, which needs no escaping: written straight,
// without the serializer's pass over every character.
std::string encodeSnapshot(const std::string& id, std::span<const std::uint8_t> data) {
    // dump() adds the quotes and escapes of the id, so the fixed pieces leave them out there. The
    // data's quotes are in head and middle.
    const std::string idText = json(id).dump();
    // With id ab and the bytes ABC the result is {"snapshot":{"data":"QUJD","id":"ab"}}. The
    // kind's name is spelled out here and must stay equal to its entry in kindNames.
    static constexpr std::string_view head = R"({"snapshot":{"data":")", middle = R"(","id":)", tail = "}}";
    const std::size_t encoded = Crypto::base64Length(data.size());
    // Written in place: no second copy of tens of megabytes.
    std::string text(head.size() + encoded + middle.size() + idText.size() + tail.size(), '\0');
    // Each step returns the position after what it wrote. The size above is the exact sum of the
    // five parts, so a new part must be added to it as well.
    char* out = text.data();
    out = std::copy(head.begin(), head.end(), out);
    out = Crypto::base64Into(out, data.data(), data.size());
    out = std::copy(middle.begin(), middle.end(), out);
    out = std::copy(idText.begin(), idText.end(), out);
    std::copy(tail.begin(), tail.end(), out);
    return text;
}

std::string encode(const HandoffMessage& message) {
    if (const auto* snapshot = std::get_if<Snapshot>(&message))
        return encodeSnapshot(snapshot->id, {reinterpret_cast<const std::uint8_t*>(snapshot->data.data()),
                                             snapshot->data.size()});
    json value = std::visit([](const auto& m) { return fields(m); }, message);
    json object = json::object();
    object[std::string(name(message))] = std::move(value);
    // dump() throws when a string is not valid UTF-8, which a title or folder could hold. Callers
    // get it as a HandoffMessageError that names the kind.
    try {
        return object.dump();
    } catch (const json::type_error&) {
        fail(std::string(name(message)) + " holds a text that is not UTF-8");
    }
}

// Takes the payload by value because a long snapshot or screen tail is decoded over it and leaves
// in the same buffer.
HandoffMessage decode(std::string payload) {
    std::vector<std::string_view> strings;
    const std::string shortened = lift(payload, strings);
    // The destructor clears both pointers on every way out, also when fail throws. Otherwise they
    // would point into a finished frame at the next decode on this thread.
    struct Lifted {
        Lifted(const std::vector<std::string_view>* s, std::string* payload) {
            liftedStrings = s;
            ownPayload = payload;
        }
        ~Lifted() {
            liftedStrings = nullptr;
            ownPayload = nullptr;
        }
    } lifted(strings.empty() ? nullptr : &strings, &payload);
    // When nothing was lifted, shortened is empty and the payload itself is parsed. Bad JSON gives
    // a discarded value instead of an exception.
    json root = json::parse(strings.empty() ? payload : std::string_view(shortened), nullptr,
                            /*allow_exceptions=*/false);
    if (root.is_discarded())
        fail("the payload is not JSON");
    if (!root.is_object())
        fail("the payload is not a JSON object");
    std::optional<std::size_t> kind;
    bool several = false;
    // Goes through all the names to notice a second one: hello together with commit is refused. A
    // member that is no kind's name is not looked at.
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        if (!root.contains(std::string(kindNames[i])))
            continue;
        several = several || kind.has_value();
        kind = i;
    }
    if (!kind || several)
        fail("Invalid number of keys found, expected one.");
    const json& value = root[std::string(kindNames[*kind])];
    // Holds for kinds without fields too: they must come as an empty object, not as null.
    if (!value.is_object())
        fail(std::string(kindNames[*kind]) + " is not an object");
    return readKind(*kind, value);
}

} // namespace zorvik::HandoffMessageJson
