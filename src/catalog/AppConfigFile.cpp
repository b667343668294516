/*
 * Turns the bytes of config.json into checked settings and settings back into bytes. At load,
 * readConfigFile follows links and fetches the bytes, and loadConfig decodes them, drops refused
 * texts, holds numbers to their ranges and settles telemetry, the rollout bucket and the
 * fallbacks. For a save, persistedConfig copies the settings into a record, and encodeConfig
 * writes it in the member order that ConfigFileShape took from the file, with unknown keys as they
 * stood. settingsRefusal judges a change by comparing the new settings with the present ones.
 * Apart from the random device, nothing here keeps state between calls.
 */
#include "catalog/AppConfigFile.h"

#include "catalog/LoginShell.h"
#include "catalog/MachineDefaults.h"
#include "catalog/SettingText.h"
#include "platform/InternetDate.h"
#include "platform/OwnFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <type_traits>
#include <utility>
#include <unistd.h>

namespace zorvik {

namespace {

using json = nlohmann::json;

// Every key of the file with its field: each setting, then the legacy row
// flags. Decoding and encoding walk this one list, so the two cannot drift
// apart.
template <class Record, class Visit>
void forEachKey(Record& r, Visit&& v) {
// The key in the file is the field's own identifier. Renaming a field therefore renames its key,
// and the value stored under the old name is then treated as unknown text: kept in the file but no
// longer read.
#define ZORVIK_FILE_KEY(key, Key, Type, value, row) v(#key, r.key);
    ZORVIK_SETTINGS(ZORVIK_FILE_KEY, ZORVIK_FILE_KEY)
#undef ZORVIK_FILE_KEY
    for (std::size_t i = 0; i < legacyRowFlags.size(); ++i)
        v(legacyRowFlags[i].key.data(), r.rowFlags[i]);
}

// Each setting's stored field beside its value.
template <class Record, class Settings, class Visit>
void forEachSettingField(Record& r, Settings& s, Visit&& v) {
// The legacy row flags are not part of this walk, because the settings hold a row layout instead.
// persistedConfig and loadConfig each convert them on their own.
#define ZORVIK_FILE_FIELD(key, Key, Type, value, row) v(r.key, s.key);
    ZORVIK_SETTINGS(ZORVIK_FILE_FIELD, ZORVIK_FILE_FIELD)
#undef ZORVIK_FILE_FIELD
}

// One value from JSON; false when it cannot be read as T.
bool readValue(const json& j, bool& out) {
    if (!j.is_boolean())
        return false;
    out = j.get<bool>();
    return true;
}

bool readValue(const json& j, std::string& out) {
    if (!j.is_string())
        return false;
    out = j.get<std::string>();
    return true;
}

// A whole number is accepted for a real setting, so 14 reads as 14.0.
bool readValue(const json& j, double& out) {
    if (!j.is_number())
        return false;
    double d = j.get<double>();
    if (!std::isfinite(d)) // e.g. 1e999: no setting can hold it
        return false;
    out = d;
    return true;
}

// The parser stores a non-negative whole number as unsigned and a negative one as signed, and
// is_number_integer is true of both. So -5 takes the first branch and 5 the second, where a value
// above the signed maximum is refused instead of wrapping to a negative one.
bool readValue(const json& j, std::int64_t& out) {
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        out = j.get<std::int64_t>();
        return true;
    }
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = std::int64_t(u);
        return true;
    }
    if (j.is_number_float()) { // 10000.0 is an integer; 1.5 and 1e30 are not
        // The lower bound is -2^63, which fits, and the upper is 2^63, which is one too many and
        // so is excluded. The test comes before the cast because converting an out-of-range double
        // to an integer is undefined.
        double d = j.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 ||
            d >= 9.2233720368547758e18)
            return false;
        out = std::int64_t(d);
        return true;
    }
    return false;
}

template <class E>
    requires std::is_enum_v<E>
bool readValue(const json& j, E& out) {
    if (!j.is_string())
        return false;
    // A name that is not among the choices fails the read, and with it the whole decode; it does
    // not fall back to a default.
    auto v = SettingChoices<E>::from(j.get_ref<const std::string&>());
    if (!v)
        return false;
    out = *v;
    return true;
}

// One element of the wrong type refuses the whole list. The half-filled output does no harm, since
// readKey passes in a local value and drops it on failure.
bool readValue(const json& j, std::vector<std::string>& out) {
    if (!j.is_array())
        return false;
    out.clear();
    for (const json& e : j) {
        if (!e.is_string())
            return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

bool readValue(const json& j, std::vector<Profile>& out) {
    if (!j.is_array())
        return false;
    out.clear();
    for (const json& e : j) {
        std::optional<Profile> p = Profile::fromJson(e);
        if (!p)
            return false;
        out.push_back(std::move(*p));
    }
    return true;
}

// Returns false only for a stored value of the wrong kind. A missing key and an explicit null both
// leave the field empty and count as success, so loadConfig later gives the setting its default.
template <class T>
bool readKey(const json& object, const char* key, std::optional<T>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true; // not stored
    if constexpr (std::is_same_v<T, RowLayout>) {
        field = RowLayout::fromJson(*it); // never fails
        return true;
    } else {
        T value{};
        if (!readValue(*it, value))
            return false;
        field = std::move(value);
        return true;
    }
}

// These overloads mirror the readValue set: a new setting type needs one in each, and what is
// written here must read back as the same value.
json toJsonValue(bool v) { return v; }
json toJsonValue(const std::string& v) { return v; }
json toJsonValue(double v) { return v; }
json toJsonValue(std::int64_t v) { return v; }
json toJsonValue(const RowLayout& v) { return v.toJson(); }
json toJsonValue(const std::vector<std::string>& v) { return v; }
json toJsonValue(const std::vector<Profile>& v) {
    json a = json::array();
    for (const Profile& p : v)
        a.push_back(p.toJson());
    return a;
}
template <class E>
    requires std::is_enum_v<E>
json toJsonValue(E v) {
    // The name written has to be one that SettingChoices takes back, otherwise the next load would
    // refuse the whole file.
    return std::string(toString(v));
}

} // namespace

// All or nothing: broken JSON, an empty text, a top level that is not an object, or a single
// unreadable value gives none. Keys outside the list are not looked at, so they never fail a
// decode.
std::optional<PersistedConfig> decodeConfig(std::string_view bytes) {
    json j = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
        return std::nullopt;
    PersistedConfig record;
    // The walk over the keys cannot be stopped early, so this flag turns the remaining visits into
    // no-ops after the first failure.
    bool ok = true;
    forEachKey(record, [&](const char* key, auto& field) {
        if (ok)
            ok = readKey(j, key, field);
    });
    if (!ok)
        return std::nullopt;
    return record;
}

namespace {

// A JSON text known to be valid, walked token by token: only as far as
// telling where each member of the top-level object starts and ends.
struct MemberScanner {
    // A view, not a copy: the bytes must outlive the scanner and each piece it returns.
    std::string_view text;
    std::size_t at = 0;

    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    // Must start on the opening quote, and returns the string with its quotes and escapes
    // untouched. A backslash skips two characters, so the escaped quote in "a\"b" does not end it.
    std::string_view string() {
        const std::size_t from = at++;
        while (at < text.size() && text[at] != '"')
            at += text[at] == '\\' ? 2 : 1;
        ++at;
        return text.substr(from, at - from);
    }
    // Returns the raw text of one value and leaves the position just after it. It must start on
    // the value's first character, so callers skip white space first.
    std::string_view value() {
        const std::size_t from = at;
        if (text[at] == '"')
            return string();
        if (text[at] == '{' || text[at] == '[') {
            // Brackets of both kinds share one counter, which is enough in valid JSON. For
            // [1,{"a":"]"}] the depth goes 1, 2, 1, 0, and the bracket inside the string is not
            // counted because strings are stepped over whole.
            int depth = 0;
            do {
                if (text[at] == '"') {
                    string();
                    continue;
                }
                depth += text[at] == '{' || text[at] == '[' ? 1 : text[at] == '}' || text[at] == ']' ? -1 : 0;
                ++at;
            } while (depth > 0 && at < text.size());
            return text.substr(from, at - from);
        }
        // A number, true, false or null has no closing mark of its own, so it ends at the first
        // comma, closing bracket or white space.
        while (at < text.size() && std::string_view(",}] \t\n\r").find(text[at]) == std::string_view::npos)
            ++at;
        return text.substr(from, at - from);
    }
};

// The legacy row flags count as known too, so a save writes them afresh from the row layout and
// does not keep their old text.
bool knownKey(std::string_view name) {
    bool known = false;
    PersistedConfig none;
    forEachKey(none, [&](const char* key, const auto&) { known = known || name == key; });
    return known;
}

} // namespace

// Records the top-level members in file order. The full parse comes first because the scanner
// relies on valid JSON; anything but an object gives an empty shape, with which encodeConfig
// writes a plain dump.
ConfigFileShape ConfigFileShape::of(std::string_view bytes) {
    const json whole = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!whole.is_object())
        return {};
    MemberScanner scan{bytes};
    // The parser accepts a leading UTF-8 byte order mark, so the scanner has to step over its
    // three bytes to find the opening brace.
    if (scan.text.substr(0, 3) == "\xEF\xBB\xBF")
        scan.at = 3;
    scan.skipSpace();
    ++scan.at; // {
    ConfigFileShape shape;
    for (scan.skipSpace(); scan.at < bytes.size() && bytes[scan.at] == '"';) {
        Member member;
        member.key = std::string(scan.string());
        const json name = json::parse(member.key, nullptr, false);
        if (!name.is_string())
            return {}; // cannot happen in a text the parser took
        member.name = name.get<std::string>();
        scan.skipSpace();
        ++scan.at; // :
        scan.skipSpace();
        const std::string_view value = scan.value();
        // Only an unknown key keeps its text. For a known one the missing text tells encodeConfig
        // to write the setting's current value at this place.
        if (!knownKey(member.name))
            member.kept = std::string(value);
        shape.members.push_back(std::move(member));
        scan.skipSpace();
        if (scan.at < bytes.size() && bytes[scan.at] == ',')
            ++scan.at;
        scan.skipSpace();
    }
    return shape;
}

// The bytes the unknown members add to a save, each with its colon and a comma. A key "x" with
// value 12 counts 3 + 1 + 2 + 1 = 7.
std::size_t ConfigFileShape::keptBytes() const {
    std::size_t n = 0;
    for (const Member& m : members)
        if (m.kept)
            n += m.key.size() + 1 + m.kept->size() + 1;
    return n;
}

// Gives the text of the file, or none when a real value is not finite. With a file {"new":1,"k":2}
// where only k is known and now 3, and a further setting m at 4, the result is
// {"new":1,"k":3,"m":4}.
std::optional<std::string> encodeConfig(const PersistedConfig& record, const ConfigFileShape& shape) {
    json j = json::object();
    bool finite = true;
    forEachKey(record, [&](const char* key, const auto& field) {
        if (!field)
            return;
        // The JSON library writes NaN and infinity as null, which the next load would read as not
        // stored, so the setting would silently return to its default.
        if constexpr (std::is_same_v<std::decay_t<decltype(*field)>, double>)
            finite = finite && std::isfinite(*field);
        j[key] = toJsonValue(*field);
    });
    if (!finite)
        return std::nullopt;
    if (shape.members.empty())
        return j.dump();
    // The file's members in its order (a known key once, with its value
    // now), then the keys it lacked in the usual order.
    std::string out = "{";
    const auto add = [&out](std::string_view key, std::string_view value) {
        if (out.size() > 1)
            out += ',';
        out += key;
        out += ':';
        out += value;
    };
    // The known keys already put out. A key the file held twice is written once, at its first
    // place, and the last loop uses the list to add just those still missing.
    std::vector<std::string> written;
    for (const ConfigFileShape::Member& m : shape.members) {
        if (m.kept) {
            add(m.key, *m.kept);
            continue;
        }
        // A known key with no value now, such as an optional setting that was cleared, is dropped
        // from the file.
        const auto it = j.find(m.name);
        if (it == j.end() || std::find(written.begin(), written.end(), m.name) != written.end())
            continue;
        written.push_back(m.name);
        add(json(m.name).dump(), it->dump());
    }
    for (const auto& [key, value] : j.items())
        if (std::find(written.begin(), written.end(), key) == written.end())
            add(json(key).dump(), value.dump());
    return out + "}";
}

namespace {

// "The font name is too long: 5000 bytes, at most 1024." Long values are
// never quoted.
std::optional<std::string> tooLong(const std::string& what, std::string_view value, std::size_t max) {
    // The limit itself is still allowed, and it counts bytes: an accented letter in UTF-8 takes
    // two or more.
    if (value.size() <= max)
        return std::nullopt;
    return what + " is too long: " + std::to_string(value.size()) + " bytes, at most " + std::to_string(max) + ".";
}

// A profile as a sentence names it: by its name when that is short and
// clean.
std::string profileNamed(const Profile& p) {
    // Both results end in a possessive so that the caller can append the part it means, such as "
    // folder". The fallback keeps an overlong name, or one with control characters, out of the
    // sentence.
    if (p.name.empty() || p.name.size() > 60 || SettingText::refusedControl(p.name, SettingText::Controls::none))
        return "A profile's";
    return "The profile \u201c" + p.name + "\u201d's";
}

std::size_t longestText(setting::Text text) {
    return text == setting::name ? maxSettingNameBytes : maxSettingPathBytes;
}

// Why a text cannot be kept: past its length, or holding a control
// character it may not.
std::optional<std::string> badText(const std::string& what, std::string_view value, std::size_t max,
                                   SettingText::Controls allowed = SettingText::Controls::none) {
    // Length is checked first, so a text that breaks both rules is reported as too long.
    if (auto why = tooLong(what, value, max))
        return why;
    return SettingText::controlRefusal(what, value, allowed);
}

// Why a profile cannot be kept: the first of its texts that cannot.
std::optional<std::string> badProfile(const Profile& p) {
    if (auto why = badText("A profile's name", p.name, maxSettingNameBytes))
        return why;
    if (auto why = badText(profileNamed(p) + " folder", p.cwd, maxSettingPathBytes))
        return why;
    // A command may hold tabs, unlike the name and the folder. A profile without a command has
    // nothing more to check.
    if (p.command)
        return badText(profileNamed(p) + " command", *p.command, maxProfileCommandBytes, SettingText::Controls::tab);
    return std::nullopt;
}

// Why a text setting cannot take `next`: only a value that changed (or, in
// a list, was added) is checked.
std::optional<std::string> textRefusal(const SettingDescriptor& d, const std::string& next, const std::string& now) {
    // Comparing with the present value lets an overlong text that came from the file stay while
    // other settings are changed.
    if (next == now)
        return std::nullopt;
    return badText(d.label, next, longestText(d.text));
}

std::optional<std::string> textRefusal(const SettingDescriptor& d, const std::optional<std::string>& next,
                                       const std::optional<std::string>& now) {
    // Clearing an optional text is accepted whatever it held before.
    if (!next || next == now)
        return std::nullopt;
    return badText(d.label, *next, longestText(d.text));
}

std::optional<std::string> textRefusal(const SettingDescriptor& d, const std::vector<std::string>& next,
                                       const std::vector<std::string>& now) {
    // Entries are matched by value, not by position, so reordering or removing entries is never
    // refused and only a text the present list lacks is checked.
    for (const std::string& text : next)
        if (std::find(now.begin(), now.end(), text) == now.end())
            if (auto why = badText(d.label, text, longestText(d.text)))
                return why;
    return std::nullopt;
}

std::optional<std::string> textRefusal(const SettingDescriptor&, const std::vector<Profile>& next,
                                       const std::vector<Profile>& now) {
    // A profile is matched as a whole: once it is edited it no longer equals its old self, and all
    // its texts are checked, including those the edit left alone.
    for (const Profile& p : next) {
        if (std::find(now.begin(), now.end(), p) != now.end())
            continue;
        if (auto why = badProfile(p))
            return why;
    }
    return std::nullopt;
}

// The file's texts with a control character they may not hold are left
// out, each with its sentence, and the rest of the file applies: a text
// setting then reads as not stored, a list loses that entry, and the
// profiles lose that profile. Lengths are not looked at here: a long text
// edited in by hand is kept, and only a change to it is refused.
void leaveOutControls(const SettingDescriptor& d, std::optional<std::string>& value, std::vector<std::string>& why) {
    if (!value)
        return;
    if (auto refused = SettingText::controlRefusal(d.label, *value, SettingText::Controls::none)) {
        why.push_back(std::move(*refused));
        value.reset();
    }
}

void leaveOutControls(const SettingDescriptor& d, std::optional<std::vector<std::string>>& list,
                      std::vector<std::string>& why) {
    if (!list)
        return;
    std::erase_if(*list, [&](const std::string& text) {
        auto refused = SettingText::controlRefusal(d.label, text, SettingText::Controls::none);
        if (refused)
            why.push_back(std::move(*refused));
        return refused.has_value();
    });
}

void leaveOutControls(const SettingDescriptor&, std::optional<std::vector<Profile>>& profiles,
                      std::vector<std::string>& why) {
    if (!profiles)
        return;
    // Only the first fault of a profile is told, since the profile goes as a whole. The name is
    // checked before the folder and the command.
    std::erase_if(*profiles, [&](const Profile& p) {
        std::optional<std::string> refused = SettingText::controlRefusal("A profile's name", p.name, SettingText::Controls::none);
        if (!refused)
            refused = SettingText::controlRefusal(profileNamed(p) + " folder", p.cwd, SettingText::Controls::none);
        if (!refused && p.command)
            refused = SettingText::controlRefusal(profileNamed(p) + " command", *p.command, SettingText::Controls::tab);
        if (refused)
            why.push_back(std::move(*refused));
        return refused.has_value();
    });
}

// Any other stored value holds no text.
template <class T> void leaveOutControls(const SettingDescriptor&, T&, std::vector<std::string>&) {}

// Every refused text of `stored`, in the file's order.
std::vector<std::string> leaveOutControls(PersistedConfig& stored) {
    std::vector<std::string> why;
// This is an ordinary if, so the call must compile for every setting's type; the empty template
// above takes those that hold no text.
#define ZORVIK_STORED_TEXT(key, Key, Type, value, row)                                                              \
    if (settingDescriptor(SettingId::key).text != setting::notText)                                                 \
        leaveOutControls(settingDescriptor(SettingId::key), stored.key, why);
    ZORVIK_SETTINGS(ZORVIK_STORED_TEXT, ZORVIK_STORED_TEXT)
#undef ZORVIK_STORED_TEXT
    return why;
}

// A number edited by hand outside its range takes the nearer bound, the
// way the Settings window would have stopped at it: a sentence for each,
// in the file's order.
std::vector<std::string> holdToRanges(AppSettings& s) {
    // Changes the settings in place. If a setting allowed 8 to 72, a stored 500 would become 72
    // with one sentence, while a value within its range is left alone and adds none.
    std::vector<std::string> why;
    forEachSetting([&](auto field) {
        using Field = decltype(field);
        constexpr const SettingDescriptor& row = settingDescriptor(Field::id);
        // Decided at compile time, because the comparison and the number text below would not make
        // sense for settings without a range.
        if constexpr (hasRange(row)) {
            auto& value = s.*Field::member;
            const auto kept = withinRange(row, value);
            // Leaves the visitor for this setting only; the walk goes on with the next.
            if (kept == value)
                return;
            value = kept;
            why.push_back(rangeRule(row) + ", so Zorvik uses " + wholeNumberText(double(kept)) + ".");
        }
    });
    return why;
}

} // namespace

// Says why the change from now to next cannot be kept, or none. Texts are checked first, and only
// the first refusal is reported; keptBytes is what the file's unknown members will add to the
// save.
std::optional<std::string> settingsRefusal(const AppSettings& next, const AppSettings& now,
                                           std::size_t keptBytes) {
    std::optional<std::string> why;
    forEachSetting([&](auto field) {
        using Field = decltype(field);
        constexpr const SettingDescriptor& d = settingDescriptor(Field::id);
        if constexpr (d.text != setting::notText)
            if (!why)
                why = textRefusal(d, next.*Field::member, now.*Field::member);
    });
    if (why)
        return why;
    const AppSettings& s = next;
    // The whole file, when it grows.
    const std::optional<std::string> bytes = encodeConfig(persistedConfig(s));
    // A change that does not make the settings larger passes even over the limit, so a file that
    // is already too big can still be shortened step by step. The unknown members weigh the same
    // before and after, so the comparison leaves them out.
    if (bytes && bytes->size() + keptBytes > maxConfigFileBytes) {
        const std::optional<std::string> before = encodeConfig(persistedConfig(now));
        if (!before || bytes->size() > before->size())
            return "Zorvik can't keep that: its settings would take " +
                   std::to_string((bytes->size() + keptBytes) >> 10) +
                   " KiB, more than the " + std::to_string(maxConfigFileBytes >> 20) +
                   " MiB config.json may hold. Remove a profile or shorten one first.";
    }
    return std::nullopt;
}

// Fills every field that has a value, defaults included, so a save does not depend on which keys
// the file held before.
PersistedConfig persistedConfig(const AppSettings& s) {
    PersistedConfig r;
    forEachSettingField(r, s, [](auto& field, const auto& value) { field = value; });
    // The old flags are derived from the row layout on each save, so they agree with it.
    // loadConfig consults them only when no layout is stored.
    for (std::size_t i = 0; i < legacyRowFlags.size(); ++i)
        r.rowFlags[i] = s.rowLayout.showsInLines(legacyRowFlags[i].token);
    return r;
}

// Gives the file to read and replace, or an empty path with the reason for refusing it. A save
// must write to where the link leads, since replacing the path itself would replace the link.
ConfigTarget resolveConfigTarget(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // The system's own limit on links followed in one lookup.
    constexpr int maxLinks = 40;
    fs::path at = path;
    struct stat st {};
    for (int hop = 0;; ++hop) {
        if (::lstat(at.c_str(), &st) != 0)
            return {at, {}}; // nothing there yet: the save makes it
        if (!S_ISLNK(st.st_mode))
            break;
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        // Forty links are followed and the forty-first is refused, which also ends a loop of
        // links.
        if (ec || hop == maxLinks)
            return {{}, "Zorvik can't follow the link \u201c" + path.string() + "\u201d to its settings file (" +
                            (ec ? ec.message() : std::string("too many links")) + ")."};
        // Relative to the folder the link really is in, so \u201c..\u201d
        // means what the system takes it to mean.
        fs::path folder = fs::canonical(at.parent_path(), ec);
        if (ec)
            folder = at.parent_path();
        // If /a is a link to /x/y and /a/config.json points to ../b/c.json, the folder is /x/y and
        // the result /x/b/c.json; working from the path as written would give /b/c.json.
        at = (to.is_absolute() ? to : folder / to).lexically_normal();
    }
    // No link was followed, so the type and owner checks below, which concern what a link leads
    // to, do not apply.
    if (at == path)
        return {at, {}};
    const std::string leads = "\u201c" + path.string() + "\u201d leads to \u201c" + at.string() + "\u201d, ";
    const std::string refused = ": Zorvik neither reads its settings from it nor saves them through it.";
    if (!S_ISREG(st.st_mode))
        return {{}, leads + "which is not a regular file" + refused};
    if (st.st_uid != ::geteuid())
        return {{}, leads + "which belongs to another user" + refused};
    return {at, {}};
}

// The folder is judged first, then the link, and only then is the file opened. A missing file is
// not an error: it returns with its target set and no problem text.
ConfigFileContents readConfigFile(const std::filesystem::path& path) {
    ConfigFileContents out;
    out.path = path;
    if (std::string refusal = OwnFile::folderRefusal(path.parent_path()); !refusal.empty()) {
        out.state = ConfigFileContents::State::refused;
        out.problem = std::move(refusal);
        return out;
    }
    ConfigTarget target = resolveConfigTarget(path);
    if (!target.refusal.empty()) {
        out.state = ConfigFileContents::State::refused;
        out.problem = std::move(target.refusal);
        return out;
    }
    out.target = target.file;
    OwnFile::Read file = OwnFile::read(target.file, maxConfigFileBytes);
    if (file.missing())
        return out;
    if (!file.ok()) {
        out.state = ConfigFileContents::State::unreadable;
        // The sentence has no closing stop because loadConfig continues it with what happens to
        // the file.
        out.problem = "Zorvik could not read its settings file \u201c" + path.string() + "\u201d (" +
                      file.reason(maxConfigFileBytes) + ")";
        return out;
    }
    out.bytes = std::move(file.bytes);
    out.state = ConfigFileContents::State::present;
    return out;
}

ConfigLoadContext ConfigLoadContext::forThisProcess(AppVariant variant, bool telemetryOptOut,
                                                    std::chrono::system_clock::time_point now) {
    ConfigLoadContext c;
    c.variant = variant;
    c.telemetryOptOut = telemetryOptOut;
    c.fallbackShell = LoginShell::path();
    c.homeDirectory = MachineDefaults::homeDirectory();
    // Has to be the same day format that renewInstallID compares with the stored day, or the id
    // would be renewed at every use.
    c.today = InternetDate::formatUtcDay(now);
    // The namespace is spelled out because the plain name would find this struct's own member.
    // Being functions, the two draws run only when loadConfig needs a new value.
    c.drawRolloutBucket = [] { return zorvik::drawRolloutBucket(); };
    c.newInstallID = [] { return zorvik::newInstallID(); };
    return c;
}

// Always returns complete settings, whatever state the file is in; problem, savesRefused,
// keepAside and writeBack tell the caller what to report and what to do with the file.
ConfigLoadResult loadConfig(const ConfigFileContents& file, const ConfigLoadContext& context) {
    ConfigLoadResult result;
    std::optional<PersistedConfig> decoded;
    std::string why;
    if (file.state == ConfigFileContents::State::present) {
        decoded = decodeConfig(file.bytes);
        if (decoded)
            result.shape = ConfigFileShape::of(file.bytes);
        if (!decoded)
            why = "Zorvik could not read its settings file \u201c" + file.path.string() +
                  "\u201d (it does not hold valid settings)";
    } else if (file.state == ConfigFileContents::State::unreadable) {
        why = file.problem;
    }
    if (file.state == ConfigFileContents::State::refused) {
        // Not ours: nothing is read from it, kept aside in it or written to it.
        result.problem = file.problem + " The default settings apply and are not saved.";
        result.savesRefused = true;
    } else if (!why.empty())
        result.problem = why + ": the defaults apply, and the file will be kept beside them as \u201c" +
                         file.path.filename().string() + ".unreadable\u201d (or \u201c-2\u201d, "
                         "\u201c-3\u201d \u2026 after it) when they are saved.";
    // A missing file is not unusable, and a refused one is handled through savesRefused, so
    // neither is kept aside.
    const bool fileUnusable = (file.state == ConfigFileContents::State::unreadable ||
                               file.state == ConfigFileContents::State::present) &&
                              !decoded;
    result.keepAside = fileUnusable;

    PersistedConfig stored = decoded.value_or(PersistedConfig{});
    AppSettings& s = result.settings;

    // Runs before the values are copied, so a text left out here counts as not stored and takes
    // its default or the fallback below.
    if (const std::vector<std::string> leftOut = leaveOutControls(stored); !leftOut.empty()) {
        std::string sentence = "Zorvik left part of its settings file \u201c" + file.path.string() + "\u201d out:";
        for (const std::string& one : leftOut)
            sentence += " " + one;
        sentence += " The rest of the file applies.";
        result.problem = result.problem ? *result.problem + " " + sentence : sentence;
    }

    // Every stored value first, each number held to its range; the shell,
    // the start folder, the row layout, the rollout bucket and telemetry
    // then follow rules of their own.
    forEachSettingField(stored, s, [](const auto& field, auto& value) {
        // A setting that is itself optional has the same type in both places and is copied even
        // when empty. For the others an empty field means not stored, and the default already in
        // the settings stays.
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::decay_t<decltype(value)>>)
            value = field; // an optional setting: absent is its default
        else if (field)
            value = *field;
    });
    if (const std::vector<std::string> corrected = holdToRanges(s); !corrected.empty()) {
        std::string sentence =
            "Zorvik held part of its settings file \u201c" + file.path.string() + "\u201d to its bounds:";
        for (const std::string& one : corrected)
            sentence += " " + one;
        result.problem = result.problem ? *result.problem + " " + sentence : sentence;
    }
    // An empty shell or folder in the file counts as not set. Both are taken from the stored
    // record, replacing what the general copy put there.
    s.defaultShell = stored.defaultShell && !stored.defaultShell->empty() ? *stored.defaultShell
                                                                          : context.fallbackShell;
    s.defaultDirectory = stored.defaultDirectory && !stored.defaultDirectory->empty()
                             ? *stored.defaultDirectory
                             : context.homeDirectory;
    const auto& flags = stored.rowFlags;
    // The flags are passed by position, so their order in legacyRowFlags must match the parameters
    // of migrating.
    s.rowLayout = stored.rowLayout ? *stored.rowLayout
                                   : RowLayout::migrating(flags[0], flags[1], flags[2], flags[3], flags[4]);

    bool bucketDrawn = false;
    // The stored value is tested, not the copied one: a bucket outside the range is drawn afresh
    // instead of being moved to the nearest bound.
    if (stored.updateRolloutBucket && *stored.updateRolloutBucket >= 0 &&
        *stored.updateRolloutBucket < rolloutBucketCount) {
        s.updateRolloutBucket = *stored.updateRolloutBucket;
    } else {
        s.updateRolloutBucket = context.drawRolloutBucket();
        bucketDrawn = true;
    }

    if (context.telemetryOptOut) {
        // Decide nothing and make nothing: a later launch without the
        // opt-out still applies the variant's default.
        s.telemetryEnabled = stored.telemetryEnabled.value_or(false);
        s.telemetryDefaultApplied = stored.telemetryDefaultApplied.value_or(false);
        s.telemetryInstallID = stored.telemetryInstallID;
        s.telemetryInstallIDDay = stored.telemetryInstallIDDay;
    } else {
        bool on;
        // The stored switch counts only once the default has been applied. With telemetryEnabled
        // true but telemetryDefaultApplied missing or false, the variant's default decides.
        if (stored.telemetryEnabled && stored.telemetryDefaultApplied.value_or(false))
            on = *stored.telemetryEnabled;
        else
            on = AppVariants::reportsByDefault(context.variant);
        s.telemetryEnabled = on;
        if (!on) {
            s.telemetryInstallID.reset();
            s.telemetryInstallIDDay.reset();
        } else if (stored.telemetryInstallID) {
            s.telemetryInstallID = stored.telemetryInstallID;
            s.telemetryInstallIDDay = stored.telemetryInstallIDDay; // renewed on first use
        } else {
            s.telemetryInstallID = context.newInstallID();
            s.telemetryInstallIDDay = context.today;
        }
        s.telemetryDefaultApplied = true;
    }

    // An unusable file is not written back at once, as it must first be kept aside, and a refused
    // one is not written at all. For a file that does not exist yet this comes out true, since a
    // bucket was drawn.
    if (!fileUnusable && !result.savesRefused) {
        // A missing flag equals false here, so under the opt-out, where the flag stays false, its
        // absence alone asks for no save.
        const bool appliedChanged =
            stored.telemetryDefaultApplied ? *stored.telemetryDefaultApplied != s.telemetryDefaultApplied
                                           : s.telemetryDefaultApplied;
        result.writeBack = appliedChanged || stored.telemetryInstallID != s.telemetryInstallID ||
                           stored.telemetryInstallIDDay != s.telemetryInstallIDDay ||
                           stored.telemetryEnabled != s.telemetryEnabled || bucketDrawn;
    }
    return result;
}

// Brings the install id up to date and returns true only when something changed, which tells the
// caller to save. While telemetry is off it clears the id and its day; while on, it makes a new id
// if either is missing or the day is not today.
bool renewInstallID(AppSettings& s, std::string_view today, bool telemetryOptOut,
                    const std::function<std::string()>& makeID) {
    // Under the opt-out the stored id is neither renewed nor cleared.
    if (telemetryOptOut)
        return false;
    std::optional<std::string> id = s.telemetryInstallID;
    std::optional<std::string> day = s.telemetryInstallIDDay;
    if (!s.telemetryEnabled) {
        id.reset();
        day.reset();
    } else if (!id || !day || *day != today) {
        id = makeID();
        day = std::string(today);
    }
    if (id == s.telemetryInstallID && day == s.telemetryInstallIDDay)
        return false;
    s.telemetryInstallID = std::move(id);
    s.telemetryInstallIDDay = std::move(day);
    return true;
}

std::int64_t drawRolloutBucket() {
    static thread_local std::random_device device;
    // Both ends of this distribution are included, so the upper one is the count less one; this
    // matches the range loadConfig accepts.
    std::uniform_int_distribution<std::int64_t> pick(0, rolloutBucketCount - 1);
    return pick(device);
}

std::string newInstallID() { return Uuid::random().toString(); }

} // namespace zorvik
