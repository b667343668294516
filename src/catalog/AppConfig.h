#pragma once

#include "catalog/AppSettings.h"
#include "catalog/AppVariant.h"
#include "catalog/Theme.h"
#include "platform/PendingSave.h"
#include "telemetry/TelemetrySettings.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace zorvik {

class FileEventStream;

// Every user setting in one observable object. The application makes one
// at start-up and hands it to everything else. Each write is published
// through settingChanged (with the setting's key, the same name the
// settings file and the control interface use) and saved to config.json
// on the next main-queue turn: one write however many settings changed
// in that turn. Main thread only. Values are stored as given (callers
// that take values from outside check them first); only what no file the
// load reads could hold is refused: a real value that is not a finite
// number, a text longer than its limit, or a change that would make the
// file larger than the load reads (settingsRefusal). The setters of texts
// give that refusal as a sentence, and the setting keeps its value.
// The telemetry client reads its switches and install id through it.
class AppConfig : public TelemetrySettings {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Writer = std::function<void(std::string_view bytes, const std::filesystem::path& path)>;

    // What the load depends on besides the file; the default constructor
    // uses this process's own values.
    struct Options {
        std::filesystem::path configPath;
        AppVariant variant = AppVariant::local;
        bool telemetryOptOut = false;
        Writer write;                 // empty: PrivateFile::write
        std::function<Clock::time_point()> now; // empty: the system clock
    };

    // The current variant's data directory plus "config.json", under the
    // home the environment names now.
    static std::filesystem::path defaultConfigPath();

    explicit AppConfig(QObject* parent = nullptr);
    explicit AppConfig(Options options, QObject* parent = nullptr);
    ~AppConfig() override;

    // ---- settings, in the file's order ----
    const std::string& themeID() const { return s_.themeID; }
    using Refusal = std::optional<std::string>;
    Refusal setThemeID(std::string v);
    const std::string& fontName() const { return s_.fontName; }
    Refusal setFontName(std::string v);
    double fontSize() const { return s_.fontSize; }
    void setFontSize(double v);
    // The shape in its steady form; cursorBlink() says whether it blinks.
    vt::CursorShape cursorStyle() const { return s_.cursorStyle; }
    void setCursorStyle(vt::CursorShape v);
    bool cursorBlink() const { return s_.cursorBlink; }
    void setCursorBlink(bool v);
    RowDensity rowDensity() const { return s_.rowDensity; }
    void setRowDensity(RowDensity v);
    const std::string& defaultShell() const { return s_.defaultShell; }
    Refusal setDefaultShell(std::string v);
    const std::string& defaultDirectory() const { return s_.defaultDirectory; }
    Refusal setDefaultDirectory(std::string v);
    std::int64_t scrollbackLines() const { return s_.scrollbackLines; }
    void setScrollbackLines(std::int64_t v);
    bool optionAsMeta() const { return s_.optionAsMeta; }
    void setOptionAsMeta(bool v);
    bool copyOnSelect() const { return s_.copyOnSelect; }
    void setCopyOnSelect(bool v);
    BellMode bell() const { return s_.bell; }
    void setBell(BellMode v);
    NotificationSound bellSound() const { return s_.bellSound; }
    void setBellSound(NotificationSound v);
    bool confirmCloseRunning() const { return s_.confirmCloseRunning; }
    void setConfirmCloseRunning(bool v);
    bool closeSessionOnClaudeExit() const { return s_.closeSessionOnClaudeExit; }
    void setCloseSessionOnClaudeExit(bool v);
    bool restoreOnLaunch() const { return s_.restoreOnLaunch; }
    void setRestoreOnLaunch(bool v);
    bool resumeClaudeOnLaunch() const { return s_.resumeClaudeOnLaunch; }
    void setResumeClaudeOnLaunch(bool v);
    bool globalSummonEnabled() const { return s_.globalSummonEnabled; }
    void setGlobalSummonEnabled(bool v);
    const std::vector<Profile>& profiles() const { return s_.profiles; }
    Refusal setProfiles(std::vector<Profile> v);
    const RowLayout& rowLayout() const { return s_.rowLayout; }
    void setRowLayout(RowLayout v);
    ModelNameStyle modelNameStyle() const { return s_.modelNameStyle; }
    void setModelNameStyle(ModelNameStyle v);
    bool autoSortWaiting() const { return s_.autoSortWaiting; }
    void setAutoSortWaiting(bool v);
    bool showResourceBar() const { return s_.showResourceBar; }
    void setShowResourceBar(bool v);
    bool notifyOnPermission() const { return s_.notifyOnPermission; }
    void setNotifyOnPermission(bool v);
    bool notifyOnIdle() const { return s_.notifyOnIdle; }
    void setNotifyOnIdle(bool v);
    bool notifyOnStuck() const { return s_.notifyOnStuck; }
    void setNotifyOnStuck(bool v);
    bool notifyOnError() const { return s_.notifyOnError; }
    void setNotifyOnError(bool v);
    bool soundsEnabled() const { return s_.soundsEnabled; }
    void setSoundsEnabled(bool v);
    NotificationSound soundPermission() const { return s_.soundPermission; }
    void setSoundPermission(NotificationSound v);
    NotificationSound soundTurn() const { return s_.soundTurn; }
    void setSoundTurn(NotificationSound v);
    NotificationSound soundStalled() const { return s_.soundStalled; }
    void setSoundStalled(NotificationSound v);
    NotificationSound soundError() const { return s_.soundError; }
    void setSoundError(NotificationSound v);
    bool bounceDock() const { return s_.bounceDock; }
    void setBounceDock(bool v);
    bool aiSummaries() const { return s_.aiSummaries; }
    void setAiSummaries(bool v);
    double stuckThresholdSeconds() const { return s_.stuckThresholdSeconds; }
    void setStuckThresholdSeconds(double v);
    bool updatesCheckAutomatically() const { return s_.updatesCheckAutomatically; }
    void setUpdatesCheckAutomatically(bool v);
    bool updatesInstallAutomatically() const { return s_.updatesInstallAutomatically; }
    void setUpdatesInstallAutomatically(bool v);
    bool updatesWithoutQuitting() const { return s_.updatesWithoutQuitting; }
    void setUpdatesWithoutQuitting(bool v);
    const std::optional<std::string>& updatesSkippedVersion() const { return s_.updatesSkippedVersion; }
    Refusal setUpdatesSkippedVersion(std::optional<std::string> v);
    bool controlServerEnabled() const { return s_.controlServerEnabled; }
    void setControlServerEnabled(bool v);
    bool controlAllowInput() const { return s_.controlAllowInput; }
    void setControlAllowInput(bool v);
    // Switching off forgets the install id and (through
    // reportingSwitchedOff) telemetry's unsent events; switching on always
    // starts a new id. Writing the current value does nothing at all.
    bool telemetryEnabled() const override { return s_.telemetryEnabled; }
    void setTelemetryEnabled(bool v);
    const std::optional<std::string>& telemetryInstallID() const { return s_.telemetryInstallID; }
    void setTelemetryInstallID(std::optional<std::string> v);
    bool onboardingSeen() const override { return s_.onboardingSeen; }
    void setOnboardingSeen(bool v);
    std::int64_t onboardingStep() const { return s_.onboardingStep; }
    void setOnboardingStep(std::int64_t v);
    bool claudeHooksPromptSeen() const { return s_.claudeHooksPromptSeen; }
    void setClaudeHooksPromptSeen(bool v);
    bool claudeExitPromptSeen() const { return s_.claudeExitPromptSeen; }
    void setClaudeExitPromptSeen(bool v);
    bool rowLayoutIntroSeen() const { return s_.rowLayoutIntroSeen; }
    void setRowLayoutIntroSeen(bool v);
    // Also handed to the Claude configuration at once, and the agent
    // integrations reconcile with the new folders straight away.
    const std::vector<std::string>& claudeConfigDirs() const { return s_.claudeConfigDirs; }
    Refusal setClaudeConfigDirs(std::vector<std::string> v);

    // ---- kept with the settings, shown nowhere, written only from here ----
    const std::optional<std::string>& telemetryInstallIDDay() const { return s_.telemetryInstallIDDay; }
    bool telemetryDefaultApplied() const { return s_.telemetryDefaultApplied; }
    std::int64_t updateRolloutBucket() const { return s_.updateRolloutBucket; }

    // The theme named by themeID, or the first built-in when none is;
    // themeID itself keeps whatever it holds.
    const Theme& theme() const;

    // The install id to send with telemetry: renewed on the first use of
    // each UTC day, none while telemetry is off. Saves when it changes.
    std::optional<std::string> telemetryInstallIDForToday(Clock::time_point now) override;

    // Every value at once, as the settings file would hold it.
    const AppSettings& values() const { return s_; }

    // Why the settings file could not be used at start-up, as a sentence;
    // none when it loaded (or did not exist yet).
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    const std::filesystem::path& configPath() const { return path_; }

    // Follows config.json on disk from now on: an edit made outside the
    // application is decoded with the load's all-or-nothing rules and, when
    // it decodes, applied as if each changed setting had been set here (the
    // next save keeps it). An edit that does not decode changes nothing; it
    // is reported once through fileProblem and kept aside as
    // "config.json.unreadable" before the next save writes a whole file.
    // The application's own writes are recognised and ignored.
    void watchFile();
    // Reads the file now as the watch does when it changes (the watch
    // calls this a moment after the last event of a burst).
    void reloadFromDisk();
    // Runs the scheduled save now, if one is scheduled: what a reply
    // acknowledges is on disk before the reply leaves.
    void flushPendingSave();
    // While held, a scheduled save waits (the launch holds them until the
    // window's first frame); letting go runs a waiting one on a later turn.
    // flushPendingSave writes at once all the same.
    void holdSaves(bool held);

signals:
    // After a setting was written (also with its old value); `key` is its
    // name in the settings file.
    void settingChanged(const QString& key);
    // The settings file was changed outside and cannot be used: a sentence
    // for the user. Once per unreadable version of the file.
    void fileProblem(const QString& sentence);

private:
    template <class T>
    void assign(T AppSettings::*member, T value, const char* key);
    // Assigns unless the settings with the value could not be kept.
    template <class T>
    Refusal assignChecked(T AppSettings::*member, T value, const char* key);
    void assignReal(double AppSettings::*member, double value, const char* key);
    void save();
    Clock::time_point now() const;

    // Takes the settings of a reload: the keys that differ are published
    // with their own side effects.
    void adopt(AppSettings next);
    void fileMayHaveChanged();

    std::filesystem::path path_;
    AppVariant variant_ = AppVariant::local;
    bool telemetryOptOut_ = false;
    Writer write_;
    std::function<Clock::time_point()> now_;
    AppSettings s_;
    std::optional<std::string> loadProblem_;
    bool keepAside_ = false; // the unreadable file is still where the save will write
    bool savesRefused_ = false; // the folder is not this user's: nothing is written
    PendingSave saves_{this, [this] { save(); }};
    // The file's bytes as last read or written here: a change event that
    // finds them again is the application's own write (or nothing new).
    std::string knownBytes_;
    std::string stamp_; // inode, size and time of config.json when last looked at
    std::unique_ptr<FileEventStream> watch_;
    QTimer* reloadDelay_ = nullptr;
};

} // namespace zorvik
