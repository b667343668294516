/*
 * Maps JSON values from the control interface onto typed settings in AppConfig, and settings back
 * to JSON. A table built once from the setting descriptors gives each exposed key a read and a
 * write function, picked at compile time from the setting's type. Lookups and listings go through
 * that table, and a write passes the key checks before its rule converts, checks and assigns the
 * value. Refusals leave as exceptions, so setSetting reaches the live sessions only after the
 * assignment has gone through.
 */
#include "control/ControlSettings.h"

#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "catalog/RowLayout.h"
#include "catalog/SettingText.h"
#include "catalog/Theme.h"
#include "text/Text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::ControlCommands::Settings {

using json = nlohmann::json;

namespace {

// The two halves of one key, with the setting's type erased so that switches, numbers, texts and
// layouts fit in one map. The key is passed to write because the refusal sentences quote it.
struct Rule {
    std::function<json(const AppConfig&)> read;
    std::function<void(const json&, const std::string&, AppConfig&)> write;
};

// The result holds views, not copies, so toString must hand back text that outlives this call.
template <class E>
std::vector<std::string_view> names(const std::vector<E>& all) {
    std::vector<std::string_view> out;
    for (E e : all)
        out.push_back(toString(e));
    return out;
}

// A legacy row flag switched on or off: off moves its part to the end of
// the hidden list, on to the end of its line (clamped to the lines that
// exist). The layout is assigned back even when unchanged.
Rule rowFlagRule(const LegacyRowFlag& rowFlag) {
    // Token and line are copied into the closures, because the rules live in the static table long
    // after this call has returned.
    return {[token = rowFlag.token](const AppConfig& c) { return json(c.rowLayout().showsInLines(token)); },
            [token = rowFlag.token, line = rowFlag.line](const json& v, const std::string& key, AppConfig& c) {
                const bool on = flag(v, key);
                RowLayout layout = c.rowLayout();
                // A part that already is as asked matches neither branch below. Sending true for a
                // part the user has placed first in a line therefore leaves it first instead of
                // moving it to the end.
                const bool shown = layout.showsInLines(token);
                if (shown && !on)
                    layout.move(token, RowLayout::Slot::hidden(), std::numeric_limits<int>::max());
                else if (!shown && on)
                    layout.move(token, RowLayout::Slot::line(line), std::numeric_limits<int>::max());
                c.setRowLayout(std::move(layout));
            }};
}

// A setting the settings object would not keep fails the request with its sentence.
void keptOrFail(const AppConfig::Refusal& refusal) {
    if (refusal)
        throw Failure(*refusal);
}

// The regular-file test is needed because directories usually carry the execute bit too and would
// pass access alone. stat follows symbolic links, so a link to a program is accepted.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text a setting takes, checked by its row's rule. Every later
// session runs the shell, so only a real executable is taken for it,
// never arbitrary text. A control character is refused first, so no
// sentence quotes one back.
std::string checkedText(const json& v, const std::string& key, const SettingDescriptor& row) {
    // text trims the value and refuses an empty one, so the front() call further down has a
    // character to read.
    std::string t = text(v, key);
    if (auto refused = SettingText::controlRefusal(row.label, t, SettingText::Controls::none))
        throw Failure(*refused);
    switch (row.check) {
    case setting::unchecked:
        break;
    // Ids must match exactly, case included. The list of ids grows while searching and is used
    // only when no theme matches.
    case setting::theme: {
        std::string ids;
        for (const Theme& theme : Theme::all()) {
            if (theme.id == t)
                return t;
            ids += (ids.empty() ? "" : ", ") + theme.id;
        }
        throw Failure("No theme \u201C" + t + "\u201D. Themes: " + ids + ".");
    }
    case setting::program:
        // stat would resolve a relative path against this process's own working directory, so such
        // a path is refused before the file is looked up.
        if (t.front() != '/')
            throw Failure(key + " needs the absolute path of a program, such as /bin/bash.");
        if (!isExecutableFile(t))
            throw Failure("\u201C" + t + "\u201D isn't an executable file on this machine.");
        break;
    case setting::folder:
        // The tilde is expanded before the test because stat takes it literally. The expanded path
        // is also what gets returned and stored.
        t = AppVariants::expandTilde(t);
        if (!isDirectory(t))
            throw Failure("\u201C" + t + "\u201D isn't a folder on this machine.");
        break;
    }
    return t;
}

// A setting's value as a reply gives it.
template <class T> json replyValue(const T& value) {
    // Enums and layouts need a conversion first; the other types become JSON directly. With if
    // constexpr, the branches that do not fit T are never compiled for it.
    if constexpr (std::is_enum_v<T>)
        return std::string(toString(value));
    else if constexpr (std::is_same_v<T, RowLayout>)
        return value.controlValue();
    else
        return value;
}

// The rule of a setting the control interface reads, from its type and
// its row: a switch, a number within the row's bounds, one of a choice's
// values, a text checked as the row says, or the row layout.
template <SettingId id> Rule ruleFor() {
    using T = SettingType<id>;
    // Being a constexpr reference, row can be named inside the lambdas below without a capture.
    constexpr const SettingDescriptor& row = settingDescriptor(id);
    Rule rule;
    rule.read = [](const AppConfig& c) { return replyValue(c.get<id>()); };
    rule.write = [](const json& v, const std::string& key, AppConfig& c) {
        // In the branches below the converter runs as the argument of set, so when it throws, set
        // is never called and the config keeps its old value.
        if constexpr (std::is_same_v<T, bool>) {
            c.set<id>(flag(v, key));
        } else if constexpr (std::is_same_v<T, double>) {
            c.set<id>(number(v, key, row));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            // The range check sees the number as sent; the cast then drops the fraction. An
            // accepted 12.7 is stored as 12.
            c.set<id>(static_cast<std::int64_t>(number(v, key, row)));
        } else if constexpr (std::is_enum_v<T>) {
            const std::vector<T>& all = SettingChoices<T>::all();
            // option returns one of the names it was given, so the loop below finds the matching
            // enumerator.
            const std::string chosen = option(v, key, names(all));
            for (T e : all)
                if (toString(e) == chosen)
                    c.set<id>(e);
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Text can be refused twice: by checkedText before the assignment, and by the settings
            // object itself through the result of set.
            keptOrFail(c.set<id>(checkedText(v, key, row)));
        } else if constexpr (std::is_same_v<T, RowLayout>) {
            c.set<id>(RowLayout::fromControl(v));
        } else {
            // The condition depends on T, so it fails the build only when a rule is requested for
            // a type with no branch above.
            static_assert(!std::is_same_v<T, T>, "the control interface has no rule for this type");
        }
    };
    return rule;
}

struct Table {
    std::vector<std::string_view> order; // what set_setting takes
    std::vector<std::string_view> readOnly;
    // Readable relies on the map's key order for its sorted list. The transparent std::less<> lets
    // find take a string_view without building a string.
    std::map<std::string, Rule, std::less<>> rules; // both
};

const Table& table() {
    // Built on the first call and kept until the program ends, so the references handed out by the
    // functions below stay valid.
    static const Table t = [] {
        Table t;
        // Files the key in one of the two lists and its rule in the shared map. emplace keeps the
        // first rule for a repeated key, so keys must be unique across the rows and the legacy
        // flags.
        auto add = [&t](std::string_view key, Rule rule, setting::Control control) {
            (control == setting::sets ? t.order : t.readOnly).push_back(key);
            t.rules.emplace(std::string(key), std::move(rule));
        };
        // Only the type of field matters: it carries the setting's id as a constant, which can
        // then serve as a template argument.
        forEachSetting([&](auto field) {
            using Field = decltype(field);
            // An unexposed row never instantiates ruleFor, so its type may be one that has no
            // rule.
            constexpr const SettingDescriptor& row = settingDescriptor(Field::id);
            if constexpr (row.control != setting::unexposed)
                add(row.key, ruleFor<Field::id>(), row.control);
            // The row layout's parts one at a time, as older versions had them.
            if constexpr (Field::id == SettingId::rowLayout)
                for (const LegacyRowFlag& rowFlag : legacyRowFlags)
                    add(rowFlag.key, rowFlagRule(rowFlag), setting::sets);
        });
        return t;
    }();
    return t;
}

// The rules map also holds the read-only keys, so finding a key there does not mean it may be
// changed. An unknown key gives false.
bool writable(std::string_view key) {
    const auto& order = table().order;
    return std::find(order.begin(), order.end(), key) != order.end();
}

} // namespace

const std::vector<std::string_view>& writableInOrder() { return table().order; }

const std::vector<std::string_view>& readOnly() { return table().readOnly; }

std::optional<json> read(std::string_view key, const AppConfig& config) {
    const auto& rules = table().rules;
    if (auto it = rules.find(key); it != rules.end())
        return it->second.read(config);
    return std::nullopt;
}

json readable(const AppConfig& config) {
    json settings = json::object();
    // These keys were added to the table together with their rules, so read finds each one and the
    // null fallback only satisfies the optional.
    for (std::string_view key : writableInOrder())
        settings[std::string(key)] = read(key, config).value_or(json());
    json readOnlyObject = json::object();
    for (std::string_view key : readOnly())
        readOnlyObject[std::string(key)] = read(key, config).value_or(json());
    json keys = json::array();
    for (const auto& [key, rule] : table().rules) // sorted by key
        if (writable(key))
            keys.push_back(key);
    return {{"settings", std::move(settings)}, {"readOnly", std::move(readOnlyObject)}, {"writable", std::move(keys)}};
}

void write(const std::string& key, const json& value, AppConfig& config) {
    const auto& rules = table().rules;
    const auto it = rules.find(key);
    if (it == rules.end())
        throw Failure("\u201C" + key + "\u201D isn't a setting Zorvik exposes. get_settings lists the writable ones.");
    // Separate from the unknown-key refusal, so the caller learns that the setting exists and
    // where the user can change it.
    if (!writable(key))
        throw Failure(key + " is the user's own setting and can only be changed in Zorvik Terminal \u25B8 Settings.");
    it->second.write(value, key, config);
}

// A value of another type and a string of nothing but whitespace end in the same refusal. "  dark
// " comes back as "dark".
std::string text(const json& value, std::string_view key) {
    if (value.is_string()) {
        std::string t(text::trimWhitespace(value.get_ref<const std::string&>()));
        if (!t.empty())
            return t;
    }
    throw Failure(std::string(key) + " needs a non-empty string.");
}

double number(const json& value, std::string_view key, const SettingDescriptor& row) {
    if (!value.is_number())
        throw Failure(std::string(key) + " needs a number.");
    const double v = value.get<double>();
    // Both bounds are allowed. Written as a negated test so that NaN, for which both comparisons
    // are false, is refused as well.
    if (!(v >= row.lower && v <= row.upper))
        throw Failure(rangeRule(row) + ".");
    return v;
}

// Nothing is coerced: 0, 1 and "true" are refused.
bool flag(const json& value, std::string_view key) {
    if (!value.is_boolean())
        throw Failure(std::string(key) + " is true or false.");
    return value.get<bool>();
}

std::string option(const json& value, std::string_view key, const std::vector<std::string_view>& options) {
    const std::string t = text(value, key);
    std::string list;
    for (std::string_view o : options) {
        // Compared with case after trimming, so the returned string is exactly the one on the
        // list.
        if (o == t)
            return t;
        list += (list.empty() ? "" : ", ") + std::string(o);
    }
    throw Failure(std::string(key) + " must be one of: " + list + ".");
}

void setSetting(const Request& request, ControlStore& store, const Done& done) {
    const std::string key = request.require("key");
    const json* value = request.value("value");
    if (!value)
        throw Failure("set_setting needs a \"value\".");
    // Throws on a refused key or value, before any session is updated or toast shown.
    write(key, *value, store.config());
    store.applySettingsToAll();
    store.flash("An agent set " + key);
    // The value is read back instead of echoed because the stored one can differ from the one
    // sent, as with an expanded folder path or a truncated number.
    done(json{{"key", key}, {"value", read(key, store.config()).value_or(json())}});
}

} // namespace zorvik::ControlCommands::Settings
