#include "control/ControlSettings.h"

#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "catalog/ModelNameStyle.h"
#include "catalog/RowLayout.h"
#include "catalog/SettingsEnums.h"
#include "catalog/Theme.h"
#include "text/Text.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::ControlCommands::Settings {

using json = nlohmann::json;

namespace {

using Getter = bool (AppConfig::*)() const;
using Setter = void (AppConfig::*)(bool);

struct Rule {
    std::function<json(const AppConfig&)> read;
    std::function<void(const json&, const std::string&, AppConfig&)> write;
};

template <class E>
std::vector<std::string_view> names(const std::vector<E>& all) {
    std::vector<std::string_view> out;
    for (E e : all)
        out.push_back(toString(e));
    return out;
}

Rule flagRule(Getter get, Setter set) {
    return {[get](const AppConfig& c) { return json((c.*get)()); },
            [set](const json& v, const std::string& key, AppConfig& c) { (c.*set)(flag(v, key)); }};
}

// A sidebar row part switched on or off through its own key: off moves it
// to the end of the hidden list, on to the end of `line` (clamped to the
// lines that exist). The layout is assigned back even when unchanged.
Rule rowPartRule(RowToken token, int line) {
    return {[token](const AppConfig& c) { return json(c.rowLayout().showsInLines(token)); },
            [token, line](const json& v, const std::string& key, AppConfig& c) {
                const bool on = flag(v, key);
                RowLayout layout = c.rowLayout();
                const bool shown = layout.showsInLines(token);
                if (shown && !on)
                    layout.move(token, RowLayout::Slot::hidden(), std::numeric_limits<int>::max());
                else if (!shown && on)
                    layout.move(token, RowLayout::Slot::line(line), std::numeric_limits<int>::max());
                c.setRowLayout(std::move(layout));
            }};
}

template <class E>
Rule optionRule(const std::vector<E>& all, E (AppConfig::*get)() const, void (AppConfig::*set)(E)) {
    return {[get](const AppConfig& c) { return json(std::string(toString((c.*get)()))); },
            [all, set](const json& v, const std::string& key, AppConfig& c) {
                const std::string chosen = option(v, key, names(all));
                for (E e : all)
                    if (toString(e) == chosen)
                        (c.*set)(e);
            }};
}

// A setting the settings object would not keep fails the request with its sentence.
void keptOrFail(const AppConfig::Refusal& refusal) {
    if (refusal)
        throw Failure(*refusal);
}

std::string boundText(double bound) { return std::to_string(static_cast<long long>(bound)); }

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Table {
    std::vector<std::string_view> order;
    std::map<std::string, Rule, std::less<>> rules;
};

const Table& table() {
    static const Table t = [] {
        Table t;
        auto add = [&t](std::string_view key, Rule rule) {
            t.order.push_back(key);
            t.rules.emplace(std::string(key), std::move(rule));
        };
        add("themeID", {[](const AppConfig& c) { return json(c.themeID()); },
                        [](const json& v, const std::string& key, AppConfig& c) {
                            const std::string id = text(v, key);
                            std::string ids;
                            for (const Theme& theme : Theme::all()) {
                                if (theme.id == id) {
                                    keptOrFail(c.setThemeID(id));
                                    return;
                                }
                                ids += (ids.empty() ? "" : ", ") + theme.id;
                            }
                            throw Failure("No theme \u201C" + id + "\u201D. Themes: " + ids + ".");
                        }});
        add("fontName", {[](const AppConfig& c) { return json(c.fontName()); },
                         [](const json& v, const std::string& key, AppConfig& c) {
                             keptOrFail(c.setFontName(text(v, key)));
                         }});
        add("fontSize", {[](const AppConfig& c) { return json(c.fontSize()); },
                         [](const json& v, const std::string& key, AppConfig& c) {
                             c.setFontSize(number(v, key, 9, 24));
                         }});
        add("cursorStyle", optionRule(allCursorShapes(), &AppConfig::cursorStyle, &AppConfig::setCursorStyle));
        add("cursorBlink", flagRule(&AppConfig::cursorBlink, &AppConfig::setCursorBlink));
        add("rowDensity", optionRule(allRowDensities(), &AppConfig::rowDensity, &AppConfig::setRowDensity));
        // Every later session runs this program, so only a real executable
        // is taken, never arbitrary text.
        add("defaultShell",
            {[](const AppConfig& c) { return json(c.defaultShell()); },
             [](const json& v, const std::string& key, AppConfig& c) {
                 const std::string path = text(v, key);
                 if (path.front() != '/')
                     throw Failure("defaultShell needs the absolute path of a program, such as /bin/bash.");
                 if (!isExecutableFile(path))
                     throw Failure("\u201C" + path + "\u201D isn't an executable file on this machine.");
                 keptOrFail(c.setDefaultShell(path));
             }});
        add("defaultDirectory", {[](const AppConfig& c) { return json(c.defaultDirectory()); },
                                 [](const json& v, const std::string& key, AppConfig& c) {
                                     const std::string path = AppVariants::expandTilde(text(v, key));
                                     if (!isDirectory(path))
                                         throw Failure("\u201C" + path + "\u201D isn't a folder on this machine.");
                                     keptOrFail(c.setDefaultDirectory(path));
                                 }});
        add("scrollbackLines", {[](const AppConfig& c) { return json(c.scrollbackLines()); },
                                [](const json& v, const std::string& key, AppConfig& c) {
                                    c.setScrollbackLines(static_cast<std::int64_t>(number(v, key, 200, 200000)));
                                }});
        add("optionAsMeta", flagRule(&AppConfig::optionAsMeta, &AppConfig::setOptionAsMeta));
        add("copyOnSelect", flagRule(&AppConfig::copyOnSelect, &AppConfig::setCopyOnSelect));
        add("bell", optionRule(allBellModes(), &AppConfig::bell, &AppConfig::setBell));
        add("confirmCloseRunning", flagRule(&AppConfig::confirmCloseRunning, &AppConfig::setConfirmCloseRunning));
        add("closeSessionOnClaudeExit",
            flagRule(&AppConfig::closeSessionOnClaudeExit, &AppConfig::setCloseSessionOnClaudeExit));
        add("restoreOnLaunch", flagRule(&AppConfig::restoreOnLaunch, &AppConfig::setRestoreOnLaunch));
        add("resumeClaudeOnLaunch", flagRule(&AppConfig::resumeClaudeOnLaunch, &AppConfig::setResumeClaudeOnLaunch));
        add("globalSummonEnabled", flagRule(&AppConfig::globalSummonEnabled, &AppConfig::setGlobalSummonEnabled));
        add("rowLayout", {[](const AppConfig& c) { return c.rowLayout().controlValue(); },
                          [](const json& v, const std::string&, AppConfig& c) {
                              c.setRowLayout(RowLayout::fromControl(v));
                          }});
        add("showModel", rowPartRule(RowToken::model, 3));
        add("modelNameStyle",
            optionRule(allModelNameStyles(), &AppConfig::modelNameStyle, &AppConfig::setModelNameStyle));
        add("showContext", rowPartRule(RowToken::context, 3));
        add("showMode", rowPartRule(RowToken::mode, 3));
        add("showAgents", rowPartRule(RowToken::subagents, 3));
        add("showBranch", rowPartRule(RowToken::branch, 2));
        add("autoSortWaiting", flagRule(&AppConfig::autoSortWaiting, &AppConfig::setAutoSortWaiting));
        add("showResourceBar", flagRule(&AppConfig::showResourceBar, &AppConfig::setShowResourceBar));
        add("notifyOnPermission", flagRule(&AppConfig::notifyOnPermission, &AppConfig::setNotifyOnPermission));
        add("notifyOnIdle", flagRule(&AppConfig::notifyOnIdle, &AppConfig::setNotifyOnIdle));
        add("notifyOnStuck", flagRule(&AppConfig::notifyOnStuck, &AppConfig::setNotifyOnStuck));
        add("notifyOnError", flagRule(&AppConfig::notifyOnError, &AppConfig::setNotifyOnError));
        add("soundsEnabled", flagRule(&AppConfig::soundsEnabled, &AppConfig::setSoundsEnabled));
        add("bounceDock", flagRule(&AppConfig::bounceDock, &AppConfig::setBounceDock));
        add("aiSummaries", flagRule(&AppConfig::aiSummaries, &AppConfig::setAiSummaries));
        add("stuckThresholdSeconds", {[](const AppConfig& c) { return json(c.stuckThresholdSeconds()); },
                                      [](const json& v, const std::string& key, AppConfig& c) {
                                          c.setStuckThresholdSeconds(number(v, key, 10, 3600));
                                      }});
        add("updatesCheckAutomatically",
            flagRule(&AppConfig::updatesCheckAutomatically, &AppConfig::setUpdatesCheckAutomatically));
        add("updatesInstallAutomatically",
            flagRule(&AppConfig::updatesInstallAutomatically, &AppConfig::setUpdatesInstallAutomatically));
        add("updatesWithoutQuitting", flagRule(&AppConfig::updatesWithoutQuitting, &AppConfig::setUpdatesWithoutQuitting));
        return t;
    }();
    return t;
}

std::optional<bool> readOnlyValue(std::string_view key, const AppConfig& c) {
    if (key == "controlServerEnabled")
        return c.controlServerEnabled();
    if (key == "controlAllowInput")
        return c.controlAllowInput();
    if (key == "telemetryEnabled")
        return c.telemetryEnabled();
    return std::nullopt;
}

} // namespace

const std::vector<std::string_view>& writableInOrder() { return table().order; }

const std::vector<std::string_view>& readOnly() {
    static const std::vector<std::string_view> keys = {"controlServerEnabled", "controlAllowInput",
                                                       "telemetryEnabled"};
    return keys;
}

std::optional<json> read(std::string_view key, const AppConfig& config) {
    const auto& rules = table().rules;
    if (auto it = rules.find(key); it != rules.end())
        return it->second.read(config);
    if (auto v = readOnlyValue(key, config))
        return json(*v);
    return std::nullopt;
}

json readable(const AppConfig& config) {
    json settings = json::object();
    for (std::string_view key : writableInOrder())
        settings[std::string(key)] = read(key, config).value_or(json());
    json readOnlyObject = json::object();
    for (std::string_view key : readOnly())
        readOnlyObject[std::string(key)] = read(key, config).value_or(json());
    json keys = json::array();
    for (const auto& [key, rule] : table().rules) // sorted by key
        keys.push_back(key);
    return {{"settings", std::move(settings)}, {"readOnly", std::move(readOnlyObject)}, {"writable", std::move(keys)}};
}

void write(const std::string& key, const json& value, AppConfig& config) {
    const auto& rules = table().rules;
    const auto it = rules.find(key);
    if (it == rules.end()) {
        if (readOnlyValue(key, config))
            throw Failure(key + " is the user's own setting and can only be changed in Zorvik \u25B8 Settings.");
        throw Failure("\u201C" + key + "\u201D isn't a setting Zorvik exposes. get_settings lists the writable ones.");
    }
    it->second.write(value, key, config);
}

std::string text(const json& value, std::string_view key) {
    if (value.is_string()) {
        std::string t(text::trimWhitespace(value.get_ref<const std::string&>()));
        if (!t.empty())
            return t;
    }
    throw Failure(std::string(key) + " needs a non-empty string.");
}

double number(const json& value, std::string_view key, double lower, double upper) {
    if (!value.is_number())
        throw Failure(std::string(key) + " needs a number.");
    const double v = value.get<double>();
    if (!(v >= lower && v <= upper))
        throw Failure(std::string(key) + " must be between " + boundText(lower) + " and " + boundText(upper) + ".");
    return v;
}

bool flag(const json& value, std::string_view key) {
    if (!value.is_boolean())
        throw Failure(std::string(key) + " is true or false.");
    return value.get<bool>();
}

std::string option(const json& value, std::string_view key, const std::vector<std::string_view>& options) {
    const std::string t = text(value, key);
    std::string list;
    for (std::string_view o : options) {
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
    write(key, *value, store.config());
    store.applySettingsToAll();
    store.flash("An agent set " + key);
    done(json{{"key", key}, {"value", read(key, store.config()).value_or(json())}});
}

} // namespace zorvik::ControlCommands::Settings
