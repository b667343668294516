#pragma once

#include "catalog/AppConfigFile.h"
#include "catalog/AppSettings.h"
#include "catalog/AppVariant.h"
#include "catalog/HeldFile.h"
#include "catalog/PrivateFileQueue.h"
#include "catalog/Theme.h"
#include "platform/PendingSave.h"
#include "platform/Scheduler.h"
#include "telemetry/TelemetrySettings.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace zorvik {

class FileEventStream;
struct ConfigFileContents;

// Every user setting in one observable object. The application makes one
// at start-up and hands it to everything else. Each write is published
// through settingChanged (with the setting's SettingId; settingKey gives
// the name the settings file and the control interface use for it) and
// saved to config.json from the next main-queue turn: one save however
// many settings changed in that turn, its bytes written and flushed to
// disk on a thread of its own, so a slow disk never holds the main
// thread. Main thread only. Values are stored as given (callers
// that take values from outside check them first); only what no file the
// load reads could hold is refused: a real value that is not a finite
// number, a text longer than its limit, or a change that would make the
// file larger than the load reads (settingsRefusal). The setters of texts
// give that refusal as a sentence, and the setting keeps its value.
// The telemetry client reads its switches and install id through it and
// learns from reportingSwitchedOff that it was switched off; nothing here
// calls telemetry.
class AppConfig : public TelemetrySettings {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    // Writes the bytes to the file as PrivateFile::write does, on the
    // saving thread, replacing it only while the check allows.
    using Writer = PrivateFileQueue::Writer;

    // What the load depends on besides the file; forThisProcess gives this
    // process's own values.
    struct Options {
        std::filesystem::path configPath;
        AppVariant variant = AppVariant::local;
        bool telemetryOptOut = false;
        Writer write;                         // empty: PrivateFile::write
        std::shared_ptr<Scheduler> scheduler; // the clock and the reload's wait; empty: the event loop's
    };

    // The current variant's data directory plus "config.json", under the
    // home the environment names now.
    static std::filesystem::path defaultConfigPath();

    // This process's own values: the default path, the running variant,
    // and the environment's telemetry opt-out as the caller read it.
    static Options forThisProcess(bool telemetryOptOut);

    explicit AppConfig(Options options, QObject* parent = nullptr);
    ~AppConfig() override;

    // ---- settings, in the file's order (SettingsTable.h) ----
    // Each setting `key` has `key()` and, unless it is kept shown nowhere,
    // `setKey(value)`; get<id>() and set<id>() are the same by name.
    // The telemetry switch sets only a change, and with it a new install
    // id (or none); the Claude folders are handed over before the change
    // is published. A setter gives back, for a setting holding text, why it kept its
    // value (none when it took the new one); a real that is not finite is
    // ignored; a cursor shape is kept in its steady form.
    using Refusal = std::optional<std::string>;
    template <SettingId id>
    using SetResult = std::conditional_t<settingDescriptor(id).text != setting::notText, Refusal, void>;

    template <SettingId id> SettingGet<SettingType<id>> get() const { return s_.*SettingField<id>::member; }
    template <SettingId id> SetResult<id> set(SettingType<id> v);

#define ZORVIK_SETTING_GETTER(key, Key, Type, value, row)                                                           \
    SettingGet<Type> key() const { return s_.key; }
#define ZORVIK_SETTING_ACCESSORS(key, Key, Type, value, row)                                                        \
    ZORVIK_SETTING_GETTER(key, Key, Type, value, row)                                                               \
    SetResult<SettingId::key> set##Key(Type v) { return set<SettingId::key>(std::move(v)); }
    ZORVIK_SETTINGS(ZORVIK_SETTING_ACCESSORS, ZORVIK_SETTING_GETTER)
#undef ZORVIK_SETTING_ACCESSORS
#undef ZORVIK_SETTING_GETTER

    // The theme named by themeID, or the first built-in when none is;
    // themeID itself keeps whatever it holds.
    const Theme& theme() const;

    // The install id to send with telemetry: renewed on the first use of
    // each UTC day, none while telemetry is off. Saves when it changes.
    std::optional<std::string> telemetryInstallIDForToday(Clock::time_point now) override;

    // Every value at once, as the settings file would hold it.
    const AppSettings& values() const { return s_; }

    // Why the settings file could not be used at start-up, or only in part,
    // as a sentence; none when it loaded whole (or did not exist yet).
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    const std::filesystem::path& configPath() const { return path_; }

    // How long the watch waits after the last change of a burst before it
    // reads the file.
    static constexpr std::chrono::milliseconds reloadDelay{150};
    // A file that does not decode and changed less than this ago is being
    // written (an editor saving in place truncates it first, then writes):
    // it is left where it is and read again, and taken as broken only once
    // it has stayed the same this long, or once it has been written for
    // longer than any save takes.
    static constexpr std::chrono::milliseconds settleDelay{2000};
    static constexpr std::chrono::milliseconds longestWrite{10000};

    // Follows config.json on disk from now on (and, when it is a link, the
    // file it leads to): an edit made outside the application is decoded
    // with the load's all-or-nothing rules and, when it decodes, applied as
    // if each changed setting had been set here (the next save keeps it);
    // a setting changed here and not saved yet keeps its own value unless
    // the file's change is the newer (by the file's status-change time;
    // when Zorvik's is kept over an edit, fileProblem says so), keys this
    // version does not know are kept for every save as they are, and a
    // text in the file holding a control character is left out and said
    // through fileProblem. An edit that does not decode changes nothing:
    // while it changed a moment ago it is taken as being written and read
    // again once settled (a save waits for that read); still unreadable
    // then, it is reported once through fileProblem and kept aside as
    // "config.json.unreadable" (or "-2", "-3" …) before the next save
    // writes a whole file. The application's own writes are recognised and
    // ignored.
    void watchFile();
    // Reads the file now as the watch does when it changes (the watch
    // calls this a moment after the last event of a burst); while a save is
    // on its way, once it has ended.
    void reloadFromDisk();
    // Runs the scheduled save now, if one is scheduled, and then `then` on
    // the main thread once it has ended (after the save on its way, when
    // one is), with why the settings did not reach the disk as a sentence,
    // none when they did: what a reply acknowledges is on disk before the
    // reply leaves. With no save scheduled, `then` runs at once with none.
    using Saved = std::function<void(const std::optional<std::string>& notSaved)>;
    void flushPendingSave(Saved then);
    // A save is scheduled, on its way to the disk, or waiting for another
    // program to finish writing config.json.
    bool saving() const { return saves_.pending() || writing_ != nullptr || saveWaitsForFile_; }
    // Runs the scheduled save now, if one is scheduled, and `then` on the
    // main thread once no save is on its way any more (at once when none
    // is), with why the settings are not on disk, none when they are.
    void afterSaves(Saved then);
    // The last save before the process ends: runs a scheduled one, or
    // tries once more what an earlier save could not write, and waits for
    // the disk, until the bound below at most. Gives why the settings
    // could not be saved, as a sentence (also logged, with the settings
    // the disk did not take).
    std::optional<std::string> saveBeforeQuit();
    // From now on the waits for the disk (saveBeforeQuit's, the end's)
    // last until `deadline` at most: a disk that does not answer cannot
    // hold the quit for ever.
    void waitForDiskNoLaterThan(PrivateFileQueue::Clock::time_point deadline) { writes_.waitNoLaterThan(deadline); }
    // Why the settings in memory are not on disk: the last save failed
    // (and is tried again every saveRetryDelay), or the file is refused
    // (a link to something that is not this user's regular file). None
    // once a save succeeds.
    const std::optional<std::string>& saveFailure() const { return saveFailure_; }
    // While held, a scheduled save waits (the launch holds them until the
    // window's first frame); letting go runs a waiting one on a later turn.
    // flushPendingSave writes at once all the same.
    void holdSaves(bool held);

    // How long after a failed save the next try runs.
    static constexpr std::chrono::seconds saveRetryDelay{5};

signals:
    // After a setting was written (also with its old value).
    void settingChanged(zorvik::SettingId id);
    // The settings file was changed outside and cannot be used, or only in
    // part: a sentence for the user. Once per such version of the file.
    void fileProblem(const QString& sentence);
    // A save did not reach the disk (a full disk, a folder that cannot be
    // written, a file that is refused): a sentence for the user saying why,
    // once per run of failed saves; the settings stay in effect and are
    // saved again later when they can be.
    void saveFailed(const QString& sentence);

private:
    template <class T>
    void assign(T AppSettings::*member, T value, SettingId id);
    // Assigns unless the settings with the value could not be kept.
    template <class T>
    Refusal assignChecked(T AppSettings::*member, T value, SettingId id);
    void assignReal(double AppSettings::*member, double value, SettingId id);
    void switchTelemetry(bool on);
    // Reads the file, takes what changed there, and hands the bytes to the
    // saving thread; behind a save on its way, it waits for that one.
    void save();
    // save() up to the handing over: none when the bytes are on their way
    // or there was nothing to write, otherwise why nothing was written.
    std::optional<std::string> startWrite();
    // A write handed over has ended (on a later turn): saved, failed, or
    // stopped because the file changed on its way, and then read and
    // built again.
    struct Writing;
    void followWrite();
    void writeEnded(std::shared_ptr<Writing> write, const PrivateFileQueue::Outcome& notSaved);
    // No save is on its way any more: those waiting hear how it ended.
    void savesEnded(const std::optional<std::string>& notSaved);
    // The disk did not answer before the quit's bound: said in the log,
    // with the settings it did not take; none when every setting is on
    // disk already.
    std::optional<std::string> quitWithoutTheDisk();
    // The settings that differ from the file as last written here, by key.
    std::string unsavedKeys() const;
    Clock::time_point now() const;

    // Takes what `file` holds when it is not what was last read or written
    // here: settings changed on disk take their new values, except those
    // changed here since the last read or write and later than the file,
    // which keep theirs; the settings that differ are published with their
    // own side effects.
    void catchUp(const ConfigFileContents& file);
    // Takes into the settings what `theirs` (a version of the file made at
    // `theirsAt`) changed from `base`: a setting changed here too keeps the
    // newer of the two changes, and the user hears which was kept when it
    // is this one. `taken`: the settings taken count as changed here at
    // `theirsAt` (an edit the file no longer holds).
    void takeEdit(const AppSettings& base, const AppSettings& theirs, WallTime theirsAt, bool taken);
    // A save replaced a version of the file that was written into after
    // its check: the edit is read from the held file once it decodes, or
    // kept aside once it has settled undecoded.
    void followReplaced(HeldFile file, const AppSettings& base);
    // `atOnce`: taken as settled now (the quit, or the next such version).
    void readReplaced(bool atOnce = false);
    void markChanged(SettingId id);
    // Whether an unreadable version of config.json has stopped changing
    // (see settleDelay); when it has not, a read is scheduled for when it
    // may have.
    bool settled();
    void adopt(AppSettings next);
    void fileMayHaveChanged();
    // `retry`: tried again after saveRetryDelay.
    void saveFailedBecause(std::string sentence, bool retry = true);
    // Watches the folders of config.json and of the file it leads to.
    void watchFolders();

    std::filesystem::path path_;
    // The file read and replaced: path_, or where a link at path_ leads.
    std::filesystem::path target_;
    AppVariant variant_ = AppVariant::local;
    bool telemetryOptOut_ = false;
    std::shared_ptr<Scheduler> scheduler_;
    AppSettings s_;
    // The settings as the file last read or written here holds them: what
    // differs in s_ was changed here and is not on disk yet.
    AppSettings synced_;
    std::optional<std::string> loadProblem_;
    // The order of the file's keys and the text of those this version does
    // not know, as last read: every save keeps them.
    ConfigFileShape shape_;
    bool keepAside_ = false; // the unreadable file is still where the save will write
    // An unreadable version being written: its stamp, when it was first
    // seen so, and when the run of unreadable versions began.
    struct Unsettled {
        std::string stamp;
        Clock::time_point seenAt;
        Clock::time_point since;
    };
    std::optional<Unsettled> unsettled_;
    bool fileBeingWritten_ = false; // the last read found a version being written
    Scheduler::Ticket settle_;      // the read once it may have settled
    bool saveWaitsForFile_ = false; // a save waits for that read
    // A version a save replaced while a program wrote into it: held open
    // until its text is taken or kept aside.
    struct Replaced {
        HeldFile file;
        AppSettings base; // the settings the version held when the save read it
        std::optional<std::string> bytes;
        Clock::time_point seenAt;
        Clock::time_point since;
    };
    std::optional<Replaced> replaced_;
    Scheduler::Ticket replacedLook_;
    // When each setting was last changed here, by the clock the file
    // system stamps files with.
    std::array<WallTime, setting::all.size()> changedHere_{};
    bool savesRefused_ = false; // the file or its folder is not this user's: nothing is written
    std::string refusal_;       // why, as a sentence
    PendingSave saves_{this, [this] { save(); }};
    // The file's bytes as last read or written here: a file that holds
    // them again is the application's own write (or nothing new).
    std::string knownBytes_;
    std::string stamp_; // what told config.json's last version from the one before
    std::optional<std::string> saveFailure_;
    std::string unsavedSaid_; // the settings the quit said it could not save
    bool failureShown_ = false; // saveFailed was emitted for the current run of failures
    Scheduler::Ticket retry_;   // the next try after a failed save
    bool watching_ = false; // watchFile was called
    std::vector<std::filesystem::path> watched_;
    std::unique_ptr<FileEventStream> watch_;
    Scheduler::Ticket reload_; // the read a change asked for, held until it runs
    // The save on its way to the disk (one at a time), and whether another
    // was asked for meanwhile.
    std::shared_ptr<Writing> writing_;
    bool saveAgain_ = false;
    bool reloadAfterWrite_ = false; // the watch asked for a read meanwhile
    std::vector<Saved> afterSaves_; // flushPendingSave's, until the saves end
    // Lets a write's end, told on a later turn, find this object still here.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    // Last: its end finishes the write on its way.
    PrivateFileQueue writes_;
};

} // namespace zorvik
