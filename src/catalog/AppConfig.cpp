#include "catalog/AppConfig.h"

#include "catalog/AgentReconcileHooks.h"
#include "catalog/AppConfigFile.h"
#include "catalog/ClaudeConfigFolders.h"
#include "catalog/PrivateFile.h"
#include "platform/FileEventStream.h"
#include "platform/InternetDate.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <nlohmann/json.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace zorvik {

namespace {

// What tells one version of the file from the next without reading it.
std::string fileStamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

} // namespace

std::filesystem::path AppConfig::defaultConfigPath() {
    return AppVariants::configDir(AppVariants::current()) / "config.json";
}

AppConfig::Options AppConfig::forThisProcess(bool telemetryOptOut) {
    return Options{defaultConfigPath(), AppVariants::current(), telemetryOptOut, {}, {}};
}

AppConfig::AppConfig(Options options, QObject* parent)
    : TelemetrySettings(parent),
      path_(std::move(options.configPath)),
      variant_(options.variant),
      telemetryOptOut_(options.telemetryOptOut),
      write_(std::move(options.write)),
      scheduler_(options.scheduler ? std::move(options.scheduler) : Scheduler::eventLoop()) {
    if (!write_)
        write_ = [](std::string_view bytes, const std::filesystem::path& p) { PrivateFile::write(bytes, p); };

    const ConfigFileContents file = readConfigFile(path_);
    knownBytes_ = file.bytes;
    ConfigLoadResult loaded =
        loadConfig(file, ConfigLoadContext::forThisProcess(options.variant, telemetryOptOut_, now()));
    s_ = std::move(loaded.settings);
    keepAside_ = loaded.keepAside;
    savesRefused_ = loaded.savesRefused;
    if (!savesRefused_)
        PrivateFile::sweepStaleTemporaries(path_);
    loadProblem_ = std::move(loaded.problem);
    if (loadProblem_)
        Log::write("settings", *loadProblem_);

    ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
    if (loaded.writeBack)
        saves_.schedule();
}

AppConfig::~AppConfig() {
    if (watch_)
        watch_->stop();
}

AppConfig::Clock::time_point AppConfig::now() const { return scheduler_->now(); }

template <class T>
void AppConfig::assign(T AppSettings::*member, T value, std::string_view key) {
    s_.*member = std::move(value);
    emit settingChanged(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
    saves_.schedule(); // also for an unchanged value: one cheap write per turn at most
}

template <class T>
AppConfig::Refusal AppConfig::assignChecked(T AppSettings::*member, T value, const SettingDescriptor& row) {
    AppSettings next = s_;
    next.*member = value;
    if (Refusal why = settingsRefusal(next, s_)) {
        Log::write("settings", "Zorvik kept its row " + std::string(row.key) + ": " + *why);
        return why;
    }
    if (row.live != setting::claudeFolders) {
        assign(member, std::move(value), row.key);
        return std::nullopt;
    }
    s_.*member = std::move(value);
    // Handed over first, so whoever the change reaches reads the new roots.
    ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
    emit settingChanged(QString::fromLatin1(row.key.data(), static_cast<qsizetype>(row.key.size())));
    AgentReconcileHooks::forceNextReconcile();
    AgentReconcileHooks::reconcileInBackground();
    saves_.schedule();
    return std::nullopt;
}

void AppConfig::assignReal(double AppSettings::*member, double value, std::string_view key) {
    if (!std::isfinite(value)) {
        // No file can hold it, so keeping it would fail every later save.
        const char* shown = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        Log::write("settings", "Zorvik ignored the row " + std::string(key) + ": " + shown +
                                   " is not a number it can store.");
        return;
    }
    assign(member, value, key);
}

namespace {

// The cursor shape is kept in its steady form; every other value as given.
vt::CursorShape keptForm(vt::CursorShape shape) { return vt::steadyForm(shape); }
template <class T> T&& keptForm(T&& value) { return std::forward<T>(value); }

} // namespace

template <SettingId id>
AppConfig::SetResult<id> AppConfig::set(SettingType<id> v) {
    constexpr auto member = SettingField<id>::member;
    constexpr const SettingDescriptor& row = settingDescriptor(id);
    if constexpr (row.live == setting::telemetrySwitch)
        switchTelemetry(v);
    else if constexpr (row.text != setting::notText)
        return assignChecked(member, std::move(v), row);
    else if constexpr (std::is_same_v<SettingType<id>, double>)
        assignReal(member, v, row.key);
    else
        assign(member, SettingType<id>(keptForm(std::move(v))), row.key);
}

#define ZORVIK_SETTING_SETTER(key, Key, Type, value, row)                                                           \
    template AppConfig::SetResult<SettingId::key> AppConfig::set<SettingId::key>(Type);
#define ZORVIK_KEPT_NO_SETTER(key, Key, Type, value, row)
ZORVIK_SETTINGS(ZORVIK_SETTING_SETTER, ZORVIK_KEPT_NO_SETTER)
#undef ZORVIK_SETTING_SETTER
#undef ZORVIK_KEPT_NO_SETTER

void AppConfig::switchTelemetry(bool on) {
    if (on == s_.telemetryEnabled)
        return;
    s_.telemetryEnabled = on;
    emit settingChanged(QStringLiteral("telemetryEnabled"));
    if (!on)
        emit reportingSwitchedOff();
    // A new id every time it comes on, so days before and after a pause
    // cannot be linked.
    s_.telemetryInstallIDDay = on ? std::optional(InternetDate::formatUtcDay(now())) : std::nullopt;
    s_.telemetryInstallID = on ? std::optional(newInstallID()) : std::nullopt;
    emit settingChanged(QStringLiteral("telemetryInstallID"));
    saves_.schedule();
}

const Theme& AppConfig::theme() const { return Theme::withID(s_.themeID); }

std::optional<std::string> AppConfig::telemetryInstallIDForToday(Clock::time_point at) {
    if (renewInstallID(s_, InternetDate::formatUtcDay(at), telemetryOptOut_, [] { return newInstallID(); })) {
        emit settingChanged(QStringLiteral("telemetryInstallID"));
        saves_.schedule();
    }
    return s_.telemetryInstallID;
}

void AppConfig::flushPendingSave() { saves_.flush(); }

void AppConfig::holdSaves(bool held) { saves_.hold(held); }

void AppConfig::save() {
    if (savesRefused_)
        return;
    if (keepAside_) {
        // The file we could not read is the user's: keep it under a name
        // of its own before a complete one takes its place.
        try {
            PrivateFile::keepAside(path_);
        } catch (const PrivateFileError& e) {
            Log::write("settings", std::string("Zorvik did not save its settings: ") + e.what());
            return; // the next change tries again
        }
        keepAside_ = false;
    }
    std::optional<std::string> bytes = encodeConfig(persistedConfig(s_));
    if (!bytes)
        return; // cannot happen: non-finite reals are refused when set
    if (bytes->size() > maxConfigFileBytes) {
        // Never a file the load would refuse: the one on disk stays. The
        // setters refuse what would grow this far, so only a file edited
        // to the brim and then filled in with defaults gets here.
        Log::write("settings", "Zorvik did not save its settings: they would be larger than " +
                                   std::to_string(maxConfigFileBytes >> 20) + " MiB.");
        return;
    }
    try {
        write_(*bytes, path_);
        knownBytes_ = *bytes;
        stamp_ = fileStamp(path_);
        if (watch_)
            watch_->watchMissing(); // the first save may have made the folder
    } catch (const std::exception& e) {
        // The old file is intact (the write is atomic); the next change
        // tries again.
        Log::write("settings", e.what());
    }
}

// ---- the file on disk ----

void AppConfig::watchFile() {
    if (watch_)
        return;
    stamp_ = fileStamp(path_);
    // The stream's thread is joined in the destructor before anything here
    // goes; the posted work runs only while this object lives.
    watch_ = std::make_unique<FileEventStream>(std::vector<std::filesystem::path>{path_.parent_path()}, [this] {
        MainQueue::post(this, [this] { fileMayHaveChanged(); });
    });
}


// The folder also holds the session list and the window's file, written
// often: only a change of config.json itself (re)starts the wait, so those
// writes never hold a reload back.
void AppConfig::fileMayHaveChanged() {
    std::string stamp = fileStamp(path_);
    if (stamp == stamp_)
        return;
    stamp_ = std::move(stamp);
    // Editors write in several steps (truncate and write, or a temporary
    // file renamed over); the file is read once the burst is over. A new
    // ticket drops the one before.
    reload_ = scheduler_->after(reloadDelay, [this] { reloadFromDisk(); });
}

void AppConfig::reloadFromDisk() {
    if (watch_)
        watch_->watchMissing(); // the folder may have been made since
    const ConfigFileContents file = readConfigFile(path_);
    // A removed file is written again by the next save; the settings stay.
    // A file outside this user's own folder is never taken.
    if (file.state == ConfigFileContents::State::missing || file.state == ConfigFileContents::State::refused ||
        savesRefused_)
        return;
    if (file.state == ConfigFileContents::State::present && file.bytes == knownBytes_)
        return;
    ConfigLoadResult loaded =
        loadConfig(file, ConfigLoadContext::forThisProcess(variant_, telemetryOptOut_, now()));
    if (loaded.keepAside) {
        // Reported once per version of the broken file; nothing changes
        // until it decodes, and the next save keeps it aside first.
        knownBytes_ = file.bytes;
        keepAside_ = true;
        const std::string name = path_.filename().string();
        loadProblem_ = "Zorvik could not read the edited settings file \u201c" + path_.string() +
                       "\u201d: the current settings stay, and the file will be kept as \u201c" + name +
                       ".unreadable\u201d at the next save.";
        Log::write("settings", *loadProblem_);
        emit fileProblem(QString::fromStdString("Couldn't read the edited " + name +
                                                ": settings unchanged, your file is kept as " + name +
                                                ".unreadable."));
        return;
    }
    knownBytes_ = file.bytes;
    keepAside_ = false;
    loadProblem_.reset();
    adopt(std::move(loaded.settings));
    if (loaded.writeBack)
        saves_.schedule();
}

void AppConfig::adopt(AppSettings next) {
    const auto asJson = [](const AppSettings& settings) {
        const auto bytes = encodeConfig(persistedConfig(settings));
        return bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json::object();
    };
    const nlohmann::json before = asJson(s_);
    const nlohmann::json after = asJson(next);
    const bool wasTelemetry = s_.telemetryEnabled;
    s_ = std::move(next);
    std::vector<std::string> changed;
    for (const auto& [key, value] : after.items())
        if (!before.contains(key) || before[key] != value)
            changed.push_back(key);
    for (const auto& [key, value] : before.items())
        if (!after.contains(key))
            changed.push_back(key);
    for (const std::string& key : changed) {
        const SettingDescriptor* row = settingDescriptor(key);
        const setting::Live live = row ? row->live : setting::listeners;
        if (live == setting::claudeFolders) {
            ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
            AgentReconcileHooks::forceNextReconcile();
            AgentReconcileHooks::reconcileInBackground();
        }
        if (live == setting::telemetrySwitch && wasTelemetry && !s_.telemetryEnabled)
            emit reportingSwitchedOff();
        emit settingChanged(QString::fromStdString(key));
    }
}

} // namespace zorvik
