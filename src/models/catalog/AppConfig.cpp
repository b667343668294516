#include "models/catalog/AppConfig.h"

#include "models/catalog/AgentReconcileHooks.h"
#include "models/catalog/AppConfigFile.h"
#include "models/catalog/ClaudeConfigFolders.h"
#include "models/catalog/PrivateFile.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zorvik {

const std::filesystem::path& AppConfig::configURL() {
    static const std::filesystem::path url =
        AppVariants::configDir(AppVariants::current()) / "config.json";
    return url;
}

AppConfig::AppConfig(QObject* parent)
    : AppConfig(Options{configURL(), AppVariants::current(), Telemetry::disabledByEnvironment(), {}, {}},
                parent) {}

AppConfig::AppConfig(Options options, QObject* parent)
    : TelemetrySettings(parent),
      path_(std::move(options.configPath)),
      telemetryOptOut_(options.telemetryOptOut),
      write_(std::move(options.write)),
      now_(std::move(options.now)) {
    if (!write_)
        write_ = [](std::string_view bytes, const std::filesystem::path& p) { PrivateFile::write(bytes, p); };

    ConfigLoadResult loaded =
        loadConfig(readConfigFile(path_),
                   ConfigLoadContext::forThisProcess(options.variant, telemetryOptOut_, now()));
    s_ = std::move(loaded.settings);
    keepAside_ = loaded.keepAside;
    savesRefused_ = loaded.savesRefused;
    if (!savesRefused_)
        PrivateFile::sweepStaleTemporaries(path_);
    loadProblem_ = std::move(loaded.problem);
    if (loadProblem_)
        qWarning("%s", loadProblem_->c_str());

    ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
    if (loaded.writeBack)
        scheduleSave();
}

AppConfig::Clock::time_point AppConfig::now() const { return now_ ? now_() : Clock::now(); }

template <class T>
void AppConfig::assign(T AppSettings::*member, T value, const char* key) {
    s_.*member = std::move(value);
    emit settingChanged(QString::fromLatin1(key));
    scheduleSave(); // also for an unchanged value: one cheap write per turn at most
}

void AppConfig::assignReal(double AppSettings::*member, double value, const char* key) {
    if (!std::isfinite(value)) {
        // No file can hold it, so keeping it would fail every later save.
        qWarning("Zorvik ignored the setting %s: %g is not a number it can store.", key, value);
        return;
    }
    assign(member, value, key);
}

void AppConfig::setThemeID(std::string v) { assign(&AppSettings::themeID, std::move(v), "themeID"); }
void AppConfig::setFontName(std::string v) { assign(&AppSettings::fontName, std::move(v), "fontName"); }
void AppConfig::setFontSize(double v) { assignReal(&AppSettings::fontSize, v, "fontSize"); }
void AppConfig::setCursorStyle(CursorStyleSetting v) { assign(&AppSettings::cursorStyle, v, "cursorStyle"); }
void AppConfig::setCursorBlink(bool v) { assign(&AppSettings::cursorBlink, v, "cursorBlink"); }
void AppConfig::setRowDensity(RowDensity v) { assign(&AppSettings::rowDensity, v, "rowDensity"); }
void AppConfig::setDefaultShell(std::string v) {
    assign(&AppSettings::defaultShell, std::move(v), "defaultShell");
}
void AppConfig::setDefaultDirectory(std::string v) {
    assign(&AppSettings::defaultDirectory, std::move(v), "defaultDirectory");
}
void AppConfig::setScrollbackLines(std::int64_t v) {
    assign(&AppSettings::scrollbackLines, v, "scrollbackLines");
}
void AppConfig::setOptionAsMeta(bool v) { assign(&AppSettings::optionAsMeta, v, "optionAsMeta"); }
void AppConfig::setCopyOnSelect(bool v) { assign(&AppSettings::copyOnSelect, v, "copyOnSelect"); }
void AppConfig::setBell(BellMode v) { assign(&AppSettings::bell, v, "bell"); }
void AppConfig::setBellSound(NotificationSound v) { assign(&AppSettings::bellSound, v, "bellSound"); }
void AppConfig::setConfirmCloseRunning(bool v) {
    assign(&AppSettings::confirmCloseRunning, v, "confirmCloseRunning");
}
void AppConfig::setCloseSessionOnClaudeExit(bool v) {
    assign(&AppSettings::closeSessionOnClaudeExit, v, "closeSessionOnClaudeExit");
}
void AppConfig::setRestoreOnLaunch(bool v) { assign(&AppSettings::restoreOnLaunch, v, "restoreOnLaunch"); }
void AppConfig::setResumeClaudeOnLaunch(bool v) {
    assign(&AppSettings::resumeClaudeOnLaunch, v, "resumeClaudeOnLaunch");
}
void AppConfig::setGlobalSummonEnabled(bool v) {
    assign(&AppSettings::globalSummonEnabled, v, "globalSummonEnabled");
}
void AppConfig::setProfiles(std::vector<Profile> v) {
    assign(&AppSettings::profiles, std::move(v), "profiles");
}
void AppConfig::setRowLayout(RowLayout v) { assign(&AppSettings::rowLayout, std::move(v), "rowLayout"); }
void AppConfig::setModelNameStyle(ModelNameStyle v) {
    assign(&AppSettings::modelNameStyle, v, "modelNameStyle");
}
void AppConfig::setAutoSortWaiting(bool v) { assign(&AppSettings::autoSortWaiting, v, "autoSortWaiting"); }
void AppConfig::setShowResourceBar(bool v) { assign(&AppSettings::showResourceBar, v, "showResourceBar"); }
void AppConfig::setNotifyOnPermission(bool v) {
    assign(&AppSettings::notifyOnPermission, v, "notifyOnPermission");
}
void AppConfig::setNotifyOnIdle(bool v) { assign(&AppSettings::notifyOnIdle, v, "notifyOnIdle"); }
void AppConfig::setNotifyOnStuck(bool v) { assign(&AppSettings::notifyOnStuck, v, "notifyOnStuck"); }
void AppConfig::setNotifyOnError(bool v) { assign(&AppSettings::notifyOnError, v, "notifyOnError"); }
void AppConfig::setSoundsEnabled(bool v) { assign(&AppSettings::soundsEnabled, v, "soundsEnabled"); }
void AppConfig::setSoundPermission(NotificationSound v) {
    assign(&AppSettings::soundPermission, v, "soundPermission");
}
void AppConfig::setSoundTurn(NotificationSound v) { assign(&AppSettings::soundTurn, v, "soundTurn"); }
void AppConfig::setSoundStalled(NotificationSound v) {
    assign(&AppSettings::soundStalled, v, "soundStalled");
}
void AppConfig::setSoundError(NotificationSound v) { assign(&AppSettings::soundError, v, "soundError"); }
void AppConfig::setBounceDock(bool v) { assign(&AppSettings::bounceDock, v, "bounceDock"); }
void AppConfig::setAiSummaries(bool v) { assign(&AppSettings::aiSummaries, v, "aiSummaries"); }
void AppConfig::setStuckThresholdSeconds(double v) {
    assignReal(&AppSettings::stuckThresholdSeconds, v, "stuckThresholdSeconds");
}
void AppConfig::setUpdatesCheckAutomatically(bool v) {
    assign(&AppSettings::updatesCheckAutomatically, v, "updatesCheckAutomatically");
}
void AppConfig::setUpdatesInstallAutomatically(bool v) {
    assign(&AppSettings::updatesInstallAutomatically, v, "updatesInstallAutomatically");
}
void AppConfig::setUpdatesWithoutQuitting(bool v) {
    assign(&AppSettings::updatesWithoutQuitting, v, "updatesWithoutQuitting");
}
void AppConfig::setUpdatesSkippedVersion(std::optional<std::string> v) {
    assign(&AppSettings::updatesSkippedVersion, std::move(v), "updatesSkippedVersion");
}
void AppConfig::setControlServerEnabled(bool v) {
    assign(&AppSettings::controlServerEnabled, v, "controlServerEnabled");
}
void AppConfig::setControlAllowInput(bool v) {
    assign(&AppSettings::controlAllowInput, v, "controlAllowInput");
}
void AppConfig::setTelemetryInstallID(std::optional<std::string> v) {
    assign(&AppSettings::telemetryInstallID, std::move(v), "telemetryInstallID");
}
void AppConfig::setOnboardingSeen(bool v) { assign(&AppSettings::onboardingSeen, v, "onboardingSeen"); }
void AppConfig::setOnboardingStep(std::int64_t v) {
    assign(&AppSettings::onboardingStep, v, "onboardingStep");
}
void AppConfig::setClaudeHooksPromptSeen(bool v) {
    assign(&AppSettings::claudeHooksPromptSeen, v, "claudeHooksPromptSeen");
}
void AppConfig::setClaudeExitPromptSeen(bool v) {
    assign(&AppSettings::claudeExitPromptSeen, v, "claudeExitPromptSeen");
}
void AppConfig::setRowLayoutIntroSeen(bool v) {
    assign(&AppSettings::rowLayoutIntroSeen, v, "rowLayoutIntroSeen");
}

void AppConfig::setTelemetryEnabled(bool on) {
    if (on == s_.telemetryEnabled)
        return;
    s_.telemetryEnabled = on;
    emit settingChanged(QStringLiteral("telemetryEnabled"));
    if (!on)
        emit reportingSwitchedOff();
    // A new id every time it comes on, so days before and after a pause
    // cannot be linked.
    s_.telemetryInstallIDDay = on ? std::optional(utcDay(now())) : std::nullopt;
    s_.telemetryInstallID = on ? std::optional(newInstallID()) : std::nullopt;
    emit settingChanged(QStringLiteral("telemetryInstallID"));
    scheduleSave();
}

void AppConfig::setClaudeConfigDirs(std::vector<std::string> v) {
    s_.claudeConfigDirs = std::move(v);
    emit settingChanged(QStringLiteral("claudeConfigDirs"));
    ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
    AgentReconcileHooks::forceNextReconcile();
    AgentReconcileHooks::reconcileInBackground();
    scheduleSave();
}

const Theme& AppConfig::theme() const { return Theme::withID(s_.themeID); }

std::optional<std::string> AppConfig::telemetryInstallIDForToday(Clock::time_point at) {
    if (renewInstallID(s_, utcDay(at), telemetryOptOut_, [] { return newInstallID(); })) {
        emit settingChanged(QStringLiteral("telemetryInstallID"));
        scheduleSave();
    }
    return s_.telemetryInstallID;
}

void AppConfig::scheduleSave() {
    if (savePending_)
        return;
    savePending_ = true;
    // Only while this object lives: a save for a settings object that is
    // gone has nothing to write.
    MainQueue::post(this, [this] { flushPendingSave(); });
}

void AppConfig::flushPendingSave() {
    if (savePending_)
        save();
}

void AppConfig::save() {
    savePending_ = false;
    if (savesRefused_)
        return;
    if (keepAside_) {
        // The file we could not read is the user's: keep it under a name
        // of its own before a complete one takes its place.
        try {
            PrivateFile::keepAside(path_);
        } catch (const PrivateFileError& e) {
            qWarning("Zorvik did not save its settings: %s", e.what());
            return; // the next change tries again
        }
        keepAside_ = false;
    }
    std::optional<std::string> bytes = encodeConfig(persistedConfig(s_));
    if (!bytes)
        return; // cannot happen: non-finite reals are refused when set
    try {
        write_(*bytes, path_);
    } catch (const std::exception& e) {
        // The old file is intact (the write is atomic); the next change
        // tries again.
        qWarning("%s", e.what());
    }
}

} // namespace zorvik
