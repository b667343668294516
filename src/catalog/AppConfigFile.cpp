#include "catalog/AppConfigFile.h"

#include "catalog/LoginShell.h"
#include "catalog/MachineDefaults.h"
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
#include <type_traits>
#include <utility>
#include <unistd.h>

namespace zorvik {

namespace {

using json = nlohmann::json;

// Every key of the file with its field, in the record's order. Decoding
// and encoding walk this one list, so the two cannot drift apart.
template <class Record, class Visit>
void forEachKey(Record& r, Visit&& v) {
    v("themeID", r.themeID);
    v("fontName", r.fontName);
    v("fontSize", r.fontSize);
    v("cursorStyle", r.cursorStyle);
    v("cursorBlink", r.cursorBlink);
    v("rowDensity", r.rowDensity);
    v("defaultShell", r.defaultShell);
    v("defaultDirectory", r.defaultDirectory);
    v("scrollbackLines", r.scrollbackLines);
    v("optionAsMeta", r.optionAsMeta);
    v("copyOnSelect", r.copyOnSelect);
    v("bell", r.bell);
    v("bellSound", r.bellSound);
    v("confirmCloseRunning", r.confirmCloseRunning);
    v("closeSessionOnClaudeExit", r.closeSessionOnClaudeExit);
    v("restoreOnLaunch", r.restoreOnLaunch);
    v("resumeClaudeOnLaunch", r.resumeClaudeOnLaunch);
    v("globalSummonEnabled", r.globalSummonEnabled);
    v("profiles", r.profiles);
    v("rowLayout", r.rowLayout);
    v("modelNameStyle", r.modelNameStyle);
    v("showModel", r.showModel);
    v("showContext", r.showContext);
    v("showMode", r.showMode);
    v("showAgents", r.showAgents);
    v("showBranch", r.showBranch);
    v("autoSortWaiting", r.autoSortWaiting);
    v("showResourceBar", r.showResourceBar);
    v("notifyOnPermission", r.notifyOnPermission);
    v("notifyOnIdle", r.notifyOnIdle);
    v("notifyOnStuck", r.notifyOnStuck);
    v("notifyOnError", r.notifyOnError);
    v("soundsEnabled", r.soundsEnabled);
    v("soundPermission", r.soundPermission);
    v("soundTurn", r.soundTurn);
    v("soundStalled", r.soundStalled);
    v("soundError", r.soundError);
    v("bounceDock", r.bounceDock);
    v("aiSummaries", r.aiSummaries);
    v("stuckThresholdSeconds", r.stuckThresholdSeconds);
    v("updatesCheckAutomatically", r.updatesCheckAutomatically);
    v("updatesInstallAutomatically", r.updatesInstallAutomatically);
    v("updatesWithoutQuitting", r.updatesWithoutQuitting);
    v("updatesSkippedVersion", r.updatesSkippedVersion);
    v("controlServerEnabled", r.controlServerEnabled);
    v("controlAllowInput", r.controlAllowInput);
    v("telemetryEnabled", r.telemetryEnabled);
    v("telemetryInstallID", r.telemetryInstallID);
    v("telemetryInstallIDDay", r.telemetryInstallIDDay);
    v("telemetryDefaultApplied", r.telemetryDefaultApplied);
    v("updateRolloutBucket", r.updateRolloutBucket);
    v("onboardingSeen", r.onboardingSeen);
    v("onboardingStep", r.onboardingStep);
    v("claudeHooksPromptSeen", r.claudeHooksPromptSeen);
    v("claudeExitPromptSeen", r.claudeExitPromptSeen);
    v("rowLayoutIntroSeen", r.rowLayoutIntroSeen);
    v("claudeConfigDirs", r.claudeConfigDirs);
}

// The settings that go between file and object unchanged. The others
// (shell, start folder, row layout, telemetry, rollout bucket) have rules
// of their own in loadConfig.
template <class Record, class Settings, class Visit>
void forEachPlainSetting(Record& r, Settings& s, Visit&& v) {
    v(r.themeID, s.themeID);
    v(r.fontName, s.fontName);
    v(r.fontSize, s.fontSize);
    v(r.cursorStyle, s.cursorStyle);
    v(r.cursorBlink, s.cursorBlink);
    v(r.rowDensity, s.rowDensity);
    v(r.scrollbackLines, s.scrollbackLines);
    v(r.optionAsMeta, s.optionAsMeta);
    v(r.copyOnSelect, s.copyOnSelect);
    v(r.bell, s.bell);
    v(r.bellSound, s.bellSound);
    v(r.confirmCloseRunning, s.confirmCloseRunning);
    v(r.closeSessionOnClaudeExit, s.closeSessionOnClaudeExit);
    v(r.restoreOnLaunch, s.restoreOnLaunch);
    v(r.resumeClaudeOnLaunch, s.resumeClaudeOnLaunch);
    v(r.globalSummonEnabled, s.globalSummonEnabled);
    v(r.profiles, s.profiles);
    v(r.modelNameStyle, s.modelNameStyle);
    v(r.autoSortWaiting, s.autoSortWaiting);
    v(r.showResourceBar, s.showResourceBar);
    v(r.notifyOnPermission, s.notifyOnPermission);
    v(r.notifyOnIdle, s.notifyOnIdle);
    v(r.notifyOnStuck, s.notifyOnStuck);
    v(r.notifyOnError, s.notifyOnError);
    v(r.soundsEnabled, s.soundsEnabled);
    v(r.soundPermission, s.soundPermission);
    v(r.soundTurn, s.soundTurn);
    v(r.soundStalled, s.soundStalled);
    v(r.soundError, s.soundError);
    v(r.bounceDock, s.bounceDock);
    v(r.aiSummaries, s.aiSummaries);
    v(r.stuckThresholdSeconds, s.stuckThresholdSeconds);
    v(r.updatesCheckAutomatically, s.updatesCheckAutomatically);
    v(r.updatesInstallAutomatically, s.updatesInstallAutomatically);
    v(r.updatesWithoutQuitting, s.updatesWithoutQuitting);
    v(r.controlServerEnabled, s.controlServerEnabled);
    v(r.controlAllowInput, s.controlAllowInput);
    v(r.onboardingSeen, s.onboardingSeen);
    v(r.onboardingStep, s.onboardingStep);
    v(r.claudeHooksPromptSeen, s.claudeHooksPromptSeen);
    v(r.claudeExitPromptSeen, s.claudeExitPromptSeen);
    v(r.rowLayoutIntroSeen, s.rowLayoutIntroSeen);
    v(r.claudeConfigDirs, s.claudeConfigDirs);
}

// Text forms of the enumerations the file holds.
template <class E> struct EnumText;
template <> struct EnumText<vt::CursorShape> {
    static auto from(std::string_view s) { return cursorShapeFromString(s); }
};
template <> struct EnumText<RowDensity> {
    static auto from(std::string_view s) { return rowDensityFromString(s); }
};
template <> struct EnumText<BellMode> {
    static auto from(std::string_view s) { return bellModeFromString(s); }
};
template <> struct EnumText<NotificationSound> {
    static auto from(std::string_view s) { return notificationSoundFromString(s); }
};
template <> struct EnumText<ModelNameStyle> {
    static auto from(std::string_view s) { return modelNameStyleFromString(s); }
};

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

bool readValue(const json& j, double& out) {
    if (!j.is_number())
        return false;
    double d = j.get<double>();
    if (!std::isfinite(d)) // e.g. 1e999: no setting can hold it
        return false;
    out = d;
    return true;
}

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
    auto v = EnumText<E>::from(j.get_ref<const std::string&>());
    if (!v)
        return false;
    out = *v;
    return true;
}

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
    return std::string(toString(v));
}

} // namespace

std::optional<PersistedConfig> decodeConfig(std::string_view bytes) {
    json j = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
        return std::nullopt;
    PersistedConfig record;
    bool ok = true;
    forEachKey(record, [&](const char* key, auto& field) {
        if (ok)
            ok = readKey(j, key, field);
    });
    if (!ok)
        return std::nullopt;
    return record;
}

std::optional<std::string> encodeConfig(const PersistedConfig& record) {
    json j = json::object();
    bool finite = true;
    forEachKey(record, [&](const char* key, const auto& field) {
        if (!field)
            return;
        if constexpr (std::is_same_v<std::decay_t<decltype(*field)>, double>)
            finite = finite && std::isfinite(*field);
        j[key] = toJsonValue(*field);
    });
    if (!finite)
        return std::nullopt;
    return j.dump();
}

namespace {

// "The font name is too long: 5000 bytes, at most 1024." Long values are
// never quoted.
std::optional<std::string> tooLong(const std::string& what, std::string_view value, std::size_t max) {
    if (value.size() <= max)
        return std::nullopt;
    return what + " is too long: " + std::to_string(value.size()) + " bytes, at most " + std::to_string(max) + ".";
}

// A profile as a sentence names it: by its name when that is short.
std::string profileNamed(const Profile& p) {
    if (p.name.empty() || p.name.size() > 60)
        return "A profile's";
    return "The profile \u201c" + p.name + "\u201d's";
}

} // namespace

std::optional<std::string> settingsRefusal(const AppSettings& next, const AppSettings& now) {
    // Each text is checked only when it changed.
    auto changed = [](const auto& a, const auto& b) { return a != b; };
    const AppSettings& s = next;
    if (changed(s.themeID, now.themeID))
        if (auto why = tooLong("The theme id", s.themeID, maxSettingNameBytes))
            return why;
    if (changed(s.fontName, now.fontName))
        if (auto why = tooLong("The font name", s.fontName, maxSettingNameBytes))
            return why;
    if (s.updatesSkippedVersion && changed(s.updatesSkippedVersion, now.updatesSkippedVersion))
        if (auto why = tooLong("The skipped version", *s.updatesSkippedVersion, maxSettingNameBytes))
            return why;
    if (changed(s.defaultShell, now.defaultShell))
        if (auto why = tooLong("The default shell", s.defaultShell, maxSettingPathBytes))
            return why;
    if (changed(s.defaultDirectory, now.defaultDirectory))
        if (auto why = tooLong("The folder new sessions start in", s.defaultDirectory, maxSettingPathBytes))
            return why;
    for (const std::string& folder : s.claudeConfigDirs)
        if (std::find(now.claudeConfigDirs.begin(), now.claudeConfigDirs.end(), folder) == now.claudeConfigDirs.end())
            if (auto why = tooLong("A Claude configuration folder", folder, maxSettingPathBytes))
                return why;
    for (const Profile& p : s.profiles) {
        if (std::find(now.profiles.begin(), now.profiles.end(), p) != now.profiles.end())
            continue;
        if (auto why = tooLong("A profile's name", p.name, maxSettingNameBytes))
            return why;
        if (auto why = tooLong(profileNamed(p) + " folder", p.cwd, maxSettingPathBytes))
            return why;
        if (p.command)
            if (auto why = tooLong(profileNamed(p) + " command", *p.command, maxProfileCommandBytes))
                return why;
    }
    // The whole file, when it grows.
    const std::optional<std::string> bytes = encodeConfig(persistedConfig(s));
    if (bytes && bytes->size() > maxConfigFileBytes) {
        const std::optional<std::string> before = encodeConfig(persistedConfig(now));
        if (!before || bytes->size() > before->size())
            return "Zorvik can't keep that: its settings would take " + std::to_string(bytes->size() >> 10) +
                   " KiB, more than the " + std::to_string(maxConfigFileBytes >> 20) +
                   " MiB config.json may hold. Remove a profile or shorten one first.";
    }
    return std::nullopt;
}

PersistedConfig persistedConfig(const AppSettings& s) {
    PersistedConfig r;
    forEachPlainSetting(r, s, [](auto& field, const auto& value) { field = value; });
    r.defaultShell = s.defaultShell;
    r.defaultDirectory = s.defaultDirectory;
    r.rowLayout = s.rowLayout;
    r.showModel = s.rowLayout.showsInLines(RowToken::model);
    r.showContext = s.rowLayout.showsInLines(RowToken::context);
    r.showMode = s.rowLayout.showsInLines(RowToken::mode);
    r.showAgents = s.rowLayout.showsInLines(RowToken::subagents);
    r.showBranch = s.rowLayout.showsInLines(RowToken::branch);
    r.updatesSkippedVersion = s.updatesSkippedVersion;
    r.telemetryEnabled = s.telemetryEnabled;
    r.telemetryInstallID = s.telemetryInstallID;
    r.telemetryInstallIDDay = s.telemetryInstallIDDay;
    r.telemetryDefaultApplied = s.telemetryDefaultApplied;
    r.updateRolloutBucket = s.updateRolloutBucket;
    return r;
}

ConfigFileContents readConfigFile(const std::filesystem::path& path) {
    ConfigFileContents out;
    out.path = path;
    if (std::string refusal = OwnFile::folderRefusal(path.parent_path()); !refusal.empty()) {
        out.state = ConfigFileContents::State::refused;
        out.problem = std::move(refusal);
        return out;
    }
    OwnFile::Read file = OwnFile::read(path, maxConfigFileBytes);
    if (file.missing())
        return out;
    if (!file.ok()) {
        out.state = ConfigFileContents::State::unreadable;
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
    c.today = InternetDate::formatUtcDay(now);
    c.drawRolloutBucket = [] { return zorvik::drawRolloutBucket(); };
    c.newInstallID = [] { return zorvik::newInstallID(); };
    return c;
}

ConfigLoadResult loadConfig(const ConfigFileContents& file, const ConfigLoadContext& context) {
    ConfigLoadResult result;
    std::optional<PersistedConfig> decoded;
    std::string why;
    if (file.state == ConfigFileContents::State::present) {
        decoded = decodeConfig(file.bytes);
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
    const bool fileUnusable = (file.state == ConfigFileContents::State::unreadable ||
                               file.state == ConfigFileContents::State::present) &&
                              !decoded;
    result.keepAside = fileUnusable;

    PersistedConfig stored = decoded.value_or(PersistedConfig{});
    AppSettings& s = result.settings;

    forEachPlainSetting(stored, s, [](const auto& field, auto& value) {
        if (field)
            value = *field;
    });
    s.defaultShell = stored.defaultShell && !stored.defaultShell->empty() ? *stored.defaultShell
                                                                          : context.fallbackShell;
    s.defaultDirectory = stored.defaultDirectory && !stored.defaultDirectory->empty()
                             ? *stored.defaultDirectory
                             : context.homeDirectory;
    s.updatesSkippedVersion = stored.updatesSkippedVersion;
    s.rowLayout = stored.rowLayout ? *stored.rowLayout
                                   : RowLayout::migrating(stored.showModel, stored.showContext,
                                                          stored.showMode, stored.showAgents,
                                                          stored.showBranch);

    bool bucketDrawn = false;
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
        if (stored.telemetryEnabled && stored.telemetryDefaultApplied.value_or(false))
            on = *stored.telemetryEnabled;
        else
            on = context.variant == AppVariant::release || context.variant == AppVariant::prerelease;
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

    if (!fileUnusable && !result.savesRefused) {
        const bool appliedChanged =
            stored.telemetryDefaultApplied ? *stored.telemetryDefaultApplied != s.telemetryDefaultApplied
                                           : s.telemetryDefaultApplied;
        result.writeBack = appliedChanged || stored.telemetryInstallID != s.telemetryInstallID ||
                           stored.telemetryInstallIDDay != s.telemetryInstallIDDay ||
                           stored.telemetryEnabled != s.telemetryEnabled || bucketDrawn;
    }
    return result;
}

bool renewInstallID(AppSettings& s, std::string_view today, bool telemetryOptOut,
                    const std::function<std::string()>& makeID) {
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
    std::uniform_int_distribution<std::int64_t> pick(0, rolloutBucketCount - 1);
    return pick(device);
}

std::string newInstallID() { return Uuid::random().toString(); }

} // namespace zorvik
