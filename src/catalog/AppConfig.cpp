#include "catalog/AppConfig.h"
#include "catalog/UnsavedChange.h"

#include "catalog/AgentReconcileHooks.h"
#include "catalog/AppConfigFile.h"
#include "catalog/ClaudeConfigFolders.h"
#include "catalog/PrivateFile.h"
#include "platform/FileEventStream.h"
#include "platform/InternetDate.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/WallTime.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <time.h>

namespace zorvik {

namespace {

// What tells one version of the file from the next without reading it: the
// link at config.json, if any, and the file itself.
struct FileStamp {
    std::string text;
    std::time_t changedAt = 0; // the file's status change, in seconds
    std::chrono::system_clock::time_point changed{}; // the same, to the file system's precision
};

FileStamp fileStamp(const std::filesystem::path& path) {
    const auto of = [](const struct stat& st) {
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
               std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    };
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0)
        return {};
    struct stat file {};
    if (!S_ISLNK(link.st_mode) || ::stat(path.c_str(), &file) != 0)
        return {of(link), link.st_ctim.tv_sec, WallTimes::fromTimespec(link.st_ctim)};
    return {of(link) + "/" + of(file), std::max(link.st_ctim.tv_sec, file.st_ctim.tv_sec),
            std::max(WallTimes::fromTimespec(link.st_ctim), WallTimes::fromTimespec(file.st_ctim))};
}

// Two writes of the same size within one tick of the file system's clock
// leave the same stamp: a file whose status changed this recently is read
// again on every event, to compare its bytes.
bool changedJustNow(const FileStamp& stamp) {
    const std::time_t now = std::time(nullptr);
    return stamp.changedAt != 0 && now - stamp.changedAt <= 2 && now >= stamp.changedAt;
}

// The file has not changed for `span` by its own status-change time, as
// the system's clock tells it.
bool unchangedFor(const FileStamp& stamp, std::chrono::milliseconds span) {
    return stamp.changed != WallTime{} && std::chrono::system_clock::now() - stamp.changed >= span;
}

// A file a link leads to lives in a folder of the user's own choosing: it
// is left as it is, and the file keeps its bits.
PrivateFile::Mode modeFor(const std::filesystem::path& target, const std::filesystem::path& path) {
    if (target == path)
        return {};
    return {.bits = 0600, .keepExistingBits = true, .underUmask = false, .ownFolder = false};
}

// The clock the file system stamps files with: a change made here and an
// edit of the file are told apart by it.
WallTime fileSystemNow() {
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return WallTimes::fromTimespec(t);
}

bool sameSettings(const AppSettings& a, const AppSettings& b) {
    bool same = true;
    forEachSetting([&](auto field) {
        constexpr auto member = decltype(field)::member;
        same = same && a.*member == b.*member;
    });
    return same;
}

AppConfig::Writer writerFor(AppConfig::Writer given, const std::filesystem::path& path) {
    if (given)
        return given;
    return [path](std::string_view bytes, const std::filesystem::path& to, const PrivateFile::StillCurrent& check) {
        PrivateFile::write(bytes, to, modeFor(to, path), check);
    };
}

// The version of config.json a save read: its stamp (taken before the
// read, so an edit landing during the read moves it) and what the read
// found. The save's bytes replace the file only while it still holds
// this version.
struct VersionRead {
    std::string stamp;
    ConfigFileContents::State state = ConfigFileContents::State::missing;
    std::filesystem::path target;
    std::string bytes;

    bool operator==(const VersionRead&) const = default;
};

VersionRead versionAt(const std::filesystem::path& path) {
    std::string stamp = fileStamp(path).text;
    ConfigFileContents file = readConfigFile(path);
    return {std::move(stamp), file.state, std::move(file.target), std::move(file.bytes)};
}

} // namespace

// What a save handed to the saving thread: the bytes and the settings they
// hold, and whether the check before the rename found the file changed
// since the save read it (set on the saving thread, read once the write
// has ended).
struct AppConfig::Writing {
    std::string bytes;
    AppSettings settings;
    AppSettings base; // what the version the save read holds
    std::atomic<bool> moved{false};
    // The version replaced, held from the check on (set on the saving
    // thread before the write ends), and the bytes the save read in it.
    HeldFile replaced;
    std::string readBytes;
};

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
      scheduler_(options.scheduler ? std::move(options.scheduler) : Scheduler::eventLoop()),
      writes_(path_, "com.zorvik.settings-file", writerFor(std::move(options.write), path_)) {
    const ConfigFileContents file = readConfigFile(path_);
    knownBytes_ = file.bytes;
    target_ = file.target.empty() ? path_ : file.target;
    ConfigLoadResult loaded =
        loadConfig(file, ConfigLoadContext::forThisProcess(options.variant, telemetryOptOut_, now()));
    s_ = std::move(loaded.settings);
    synced_ = s_;
    shape_ = std::move(loaded.shape);
    keepAside_ = loaded.keepAside;
    if (keepAside_ && !unchangedFor(fileStamp(path_), settleDelay)) {
        // Changed a moment ago: maybe another program is writing it. The
        // first save reads it again and keeps it aside only once settled.
        keepAside_ = false;
        knownBytes_.clear();
    }
    savesRefused_ = loaded.savesRefused;
    if (savesRefused_)
        refusal_ = file.problem;
    if (!savesRefused_)
        PrivateFile::sweepStaleTemporaries(target_);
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
    // What is on its way is finished by the queue's end, within the quit's
    // bound: taken first, so that only what really is not on disk is said,
    // and only when the quit has not said it already.
    if (writing_ && writes_.wait()) {
        PrivateFileQueue::Outcome outcome;
        writes_.afterWrites([&outcome](const PrivateFileQueue::Outcome& ended) { outcome = ended; });
        if (!outcome && !writing_->moved)
            synced_ = writing_->settings;
    }
    if (const std::string keys = unsavedKeys(); !keys.empty() && keys != unsavedSaid_)
        Log::write("settings", "Zorvik ended with settings it had not saved (" + keys + ").");
}

AppConfig::Clock::time_point AppConfig::now() const { return scheduler_->now(); }

template <class T>
void AppConfig::assign(T AppSettings::*member, T value, SettingId id) {
    s_.*member = std::move(value);
    markChanged(id);
    emit settingChanged(id);
    saves_.schedule(); // also for an unchanged value: one cheap write per turn at most
}

template <class T>
AppConfig::Refusal AppConfig::assignChecked(T AppSettings::*member, T value, SettingId id) {
    AppSettings next = s_;
    next.*member = value;
    if (Refusal why = settingsRefusal(next, s_, shape_.keptBytes())) {
        Log::write("settings", "Zorvik kept its row " + std::string(settingKey(id)) + ": " + *why);
        return why;
    }
    if (settingDescriptor(id).live != setting::claudeFolders) {
        assign(member, std::move(value), id);
        return std::nullopt;
    }
    s_.*member = std::move(value);
    markChanged(id);
    // Handed over first, so whoever the change reaches reads the new roots.
    ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
    emit settingChanged(id);
    AgentReconcileHooks::forceNextReconcile();
    AgentReconcileHooks::reconcileInBackground();
    saves_.schedule();
    return std::nullopt;
}

void AppConfig::assignReal(double AppSettings::*member, double value, SettingId id) {
    if (!std::isfinite(value)) {
        // No file can hold it, so keeping it would fail every later save.
        const char* shown = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        Log::write("settings", "Zorvik ignored the row " + std::string(settingKey(id)) + ": " + shown +
                                   " is not a number it can store.");
        return;
    }
    assign(member, value, id);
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
        return assignChecked(member, std::move(v), id);
    else if constexpr (std::is_same_v<SettingType<id>, double>)
        assignReal(member, v, id);
    else
        assign(member, SettingType<id>(keptForm(std::move(v))), id);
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
    markChanged(SettingId::telemetryEnabled);
    markChanged(SettingId::telemetryInstallID);
    markChanged(SettingId::telemetryInstallIDDay);
    emit settingChanged(SettingId::telemetryEnabled);
    if (!on)
        emit reportingSwitchedOff();
    // A new id every time it comes on, so days before and after a pause
    // cannot be linked.
    s_.telemetryInstallIDDay = on ? std::optional(InternetDate::formatUtcDay(now())) : std::nullopt;
    s_.telemetryInstallID = on ? std::optional(newInstallID()) : std::nullopt;
    emit settingChanged(SettingId::telemetryInstallID);
    saves_.schedule();
}

void AppConfig::markChanged(SettingId id) { changedHere_[std::size_t(id)] = fileSystemNow(); }

const Theme& AppConfig::theme() const { return Theme::withID(s_.themeID); }

std::optional<std::string> AppConfig::telemetryInstallIDForToday(Clock::time_point at) {
    if (renewInstallID(s_, InternetDate::formatUtcDay(at), telemetryOptOut_, [] { return newInstallID(); })) {
        markChanged(SettingId::telemetryInstallID);
        markChanged(SettingId::telemetryInstallIDDay);
        emit settingChanged(SettingId::telemetryInstallID);
        saves_.schedule();
    }
    return s_.telemetryInstallID;
}

void AppConfig::flushPendingSave(Saved then) {
    if (!saves_.pending()) {
        then(std::nullopt);
        return;
    }
    afterSaves_.push_back(std::move(then));
    saves_.flush();
}

void AppConfig::afterSaves(Saved then) {
    if (saves_.pending()) {
        flushPendingSave(std::move(then));
        return;
    }
    if (!writing_ && !saveWaitsForFile_) {
        then(saveFailure_);
        return;
    }
    afterSaves_.push_back(std::move(then));
}

std::optional<std::string> AppConfig::saveBeforeQuit() {
    if (saves_.pending())
        saves_.flush();
    else if (saveFailure_)
        save();
    // The loop that would read config.json again once another program has
    // written it is ending: it is read once more now.
    if (saveWaitsForFile_)
        reloadFromDisk();
    // The loop that would hear how the writes end is ending: they are
    // waited for here, and a save stopped by an edit on its way is read
    // and built again, a few times at most; an edit written in place into
    // the version a save replaced is taken now, and saved with the rest.
    for (int round = 0; round < 8; ++round) {
        if (writing_) {
            if (!writes_.wait())
                return quitWithoutTheDisk();
            PrivateFileQueue::Outcome outcome;
            writes_.afterWrites([&outcome](const PrivateFileQueue::Outcome& ended) { outcome = ended; });
            writeEnded(writing_, outcome);
            continue;
        }
        if (replaced_)
            readReplaced(true);
        if (!saves_.pending())
            break;
        saves_.flush();
    }
    if (writing_) {
        if (!writes_.wait())
            return quitWithoutTheDisk();
        Log::write("settings", "Zorvik quits with settings it could not save: \u201c" + path_.string() +
                                   "\u201d kept changing while it saved them.");
        return "config.json kept changing while Zorvik saved its settings.";
    }
    if (saveWaitsForFile_) {
        // Never written over: the other program's text is the user's. Said
        // when a setting differs from what the file held last.
        const std::string keys = unsavedKeys();
        if (!keys.empty()) {
            if (std::exchange(unsavedSaid_, keys) != keys)
                Log::write("settings", "Zorvik quits with settings it could not save (" + keys +
                                           "): another program was still writing \u201c" + path_.string() +
                                           "\u201d, and Zorvik left it as it was.");
            return "Zorvik could not save its settings (" + keys + "): another program was writing config.json.";
        }
    }
    if (saveFailure_) {
        // Named, when a setting differs from the file; a failed write of
        // what the file holds already loses nothing.
        const std::string keys = unsavedKeys();
        if (!keys.empty() && std::exchange(unsavedSaid_, keys) != keys)
            Log::write("settings", "Zorvik quits with settings it could not save (" + keys + "): " + *saveFailure_);
    }
    return saveFailure_;
}

std::string AppConfig::unsavedKeys() const {
    // What differs from the file as last written here is what is lost.
    std::string keys;
    forEachSetting([&](auto field) {
        constexpr auto member = decltype(field)::member;
        if (!(s_.*member == synced_.*member))
            keys += (keys.empty() ? "" : ", ") + std::string(settingKey(decltype(field)::id));
    });
    return keys;
}

std::optional<std::string> AppConfig::quitWithoutTheDisk() {
    // A write of what the file holds already loses nothing.
    const std::string keys = unsavedKeys();
    if (keys.empty())
        return std::nullopt;
    const std::string what = " (" + keys + ")";
    if (std::exchange(unsavedSaid_, keys) != keys)
        Log::write("settings", "Zorvik quits with settings it could not save" + what + ": the disk holding \u201c" +
                               target_.string() + "\u201d did not answer in time.");
    return "Zorvik could not save its settings" + what + ": the disk did not answer.";
}

void AppConfig::holdSaves(bool held) { saves_.hold(held); }

void AppConfig::saveFailedBecause(std::string sentence, bool retry) {
    saveFailure_ = sentence;
    Log::write("settings", sentence);
    if (!failureShown_) {
        failureShown_ = true;
        emit saveFailed(QString::fromStdString(sentence));
    }
    // Kept in memory, and tried again until the disk takes it.
    if (retry)
        retry_ = scheduler_->after(saveRetryDelay, [this] { saves_.schedule(); });
}

void AppConfig::save() {
    if (writing_) {
        // Read and built once the one on its way has ended, so it sees
        // what that one wrote.
        saveAgain_ = true;
        return;
    }
    if (saveWaitsForFile_)
        return; // the read once config.json has settled runs it
    const std::optional<std::string> notSaved = startWrite();
    if (!writing_ && !saveWaitsForFile_)
        savesEnded(notSaved);
}

std::optional<std::string> AppConfig::startWrite() {
    if (savesRefused_) {
        // Said at start-up; a change is answered the same way a full disk's
        // is, and lasts until quit.
        saveFailedBecause(appliesButIsNotSaved(refusal_), false);
        return saveFailure_;
    }
    // A version on disk that was not read here yet is taken first, so the
    // save never writes over an edit it has not seen.
    VersionRead read;
    read.stamp = fileStamp(path_).text;
    const ConfigFileContents file = readConfigFile(path_);
    if (file.state == ConfigFileContents::State::refused) {
        saveFailedBecause(appliesButIsNotSaved(file.problem));
        return saveFailure_;
    }
    read.state = file.state;
    read.target = file.target;
    read.bytes = file.bytes;
    target_ = file.target;
    catchUp(file);
    if (fileBeingWritten_) {
        // Another program is writing config.json (truncated, or half
        // written): nothing is written over it or moved from under it; the
        // save runs again once the file has settled.
        saveWaitsForFile_ = true;
        return std::nullopt;
    }
    if (keepAside_) {
        // The file we could not read is the user's: keep it under a name
        // of its own before a complete one takes its place.
        try {
            PrivateFile::keepAside(target_);
        } catch (const PrivateFileError& e) {
            saveFailedBecause(std::string("Zorvik did not save its settings: ") + e.what());
            return saveFailure_;
        }
        keepAside_ = false;
        read = {fileStamp(path_).text, ConfigFileContents::State::missing, target_, {}};
    }
    std::optional<std::string> bytes = encodeConfig(persistedConfig(s_), shape_);
    if (!bytes)
        return std::nullopt; // cannot happen: non-finite reals are refused when set
    if (bytes->size() > maxConfigFileBytes) {
        // Never a file the load would refuse: the one on disk stays. The
        // setters refuse what would grow this far, so only a file edited
        // to the brim and then filled in with defaults gets here.
        std::string why = "Zorvik did not save its settings: they would be larger than " +
                          std::to_string(maxConfigFileBytes >> 20) + " MiB.";
        Log::write("settings", why);
        return why;
    }
    writing_ = std::make_shared<Writing>();
    writing_->bytes = *bytes;
    writing_->settings = s_;
    writing_->base = synced_;
    // Asked on the saving thread between the flush and the rename: an edit
    // that landed since the read above stops this write, and the save
    // reads it and builds its bytes again. The version checked is held
    // open from before the check, so an edit written into it in place
    // between the check and the rename is still found.
    writes_.write(std::move(*bytes), target_,
                  [path = path_, read = std::move(read), write = std::weak_ptr<Writing>(writing_)] {
                      HeldFile replaced = HeldFile::open(read.target);
                      const bool current =
                          versionAt(path) == read &&
                          (!replaced.held() || replaced.bytes(maxConfigFileBytes) == read.bytes);
                      const std::shared_ptr<Writing> writing = write.lock();
                      if (!writing)
                          return current;
                      if (!current)
                          writing->moved = true;
                      else if (read.state == ConfigFileContents::State::present) {
                          writing->replaced = std::move(replaced);
                          writing->readBytes = read.bytes;
                      }
                      return current;
                  });
    followWrite();
    return std::nullopt;
}

void AppConfig::followWrite() {
    // Told on the saving thread; taken on the main thread while this
    // object still exists.
    writes_.afterWrites([alive = std::weak_ptr<const bool>(alive_), write = writing_,
                         this](const PrivateFileQueue::Outcome& notSaved) {
        MainQueue::post([alive, write, notSaved, this] {
            if (alive.lock())
                writeEnded(write, notSaved);
        });
    });
}

void AppConfig::writeEnded(std::shared_ptr<Writing> write, const PrivateFileQueue::Outcome& notSaved) {
    if (!write || write != writing_)
        return; // already taken (at quit)
    writing_.reset();
    if (write->moved) {
        // An edit landed while the bytes were on their way: it is read and
        // kept, and the bytes are built again.
        saveAgain_ = false;
        reloadAfterWrite_ = false;
        save();
        return;
    }
    if (notSaved) {
        // The old file is intact (the write is atomic); the change stays in
        // effect and is written again later.
        saveFailedBecause(savedWhenTheDiskAllows(*notSaved));
    } else {
        knownBytes_ = write->bytes;
        synced_ = write->settings;
        if (saveFailure_)
            Log::write("settings", "Zorvik saved its settings again.");
        saveFailure_.reset();
        failureShown_ = false;
        retry_.cancel();
        // The change this write makes is seen by the watch and read once:
        // it finds these bytes. The first save may have made the folder.
        watchFolders();
        // A program that saves in place and opened the file after the
        // check wrote into the version replaced: its edit is taken from
        // there.
        if (write->replaced.held() && write->replaced.bytes(maxConfigFileBytes) != write->readBytes)
            followReplaced(std::move(write->replaced), write->base);
    }
    if (std::exchange(saveAgain_, false)) {
        reloadAfterWrite_ = false; // the save reads the file first
        save();
        return;
    }
    if (std::exchange(reloadAfterWrite_, false))
        reloadFromDisk();
    savesEnded(notSaved ? saveFailure_ : std::nullopt);
}

void AppConfig::savesEnded(const std::optional<std::string>& notSaved) {
    for (Saved& then : std::exchange(afterSaves_, {}))
        then(notSaved);
}

// ---- the file on disk ----

void AppConfig::watchFile() {
    if (watching_)
        return;
    watching_ = true;
    stamp_ = fileStamp(path_).text;
    watchFolders();
}

void AppConfig::watchFolders() {
    if (!watching_)
        return;
    std::vector<std::filesystem::path> folders{path_.parent_path()};
    if (target_.parent_path() != folders.front())
        folders.push_back(target_.parent_path());
    if (watch_ && folders == watched_) {
        watch_->watchMissing();
        return;
    }
    if (watch_)
        watch_->stop();
    watched_ = folders;
    // The stream's thread is joined in the destructor before anything here
    // goes; the posted work runs only while this object lives.
    watch_ = std::make_unique<FileEventStream>(folders, [this] {
        MainQueue::post(this, [this] { fileMayHaveChanged(); });
    });
}

// The folder also holds the session list and the window's file, written
// often: only a change of config.json itself (re)starts the wait, so those
// writes never hold a reload back.
void AppConfig::fileMayHaveChanged() {
    FileStamp stamp = fileStamp(path_);
    if (stamp.text == stamp_ && !changedJustNow(stamp))
        return;
    stamp_ = std::move(stamp.text);
    // Editors write in several steps (truncate and write, or a temporary
    // file renamed over); the file is read once the burst is over. A new
    // ticket drops the one before.
    reload_ = scheduler_->after(reloadDelay, [this] { reloadFromDisk(); });
}

void AppConfig::reloadFromDisk() {
    // A file outside this user's own folder is never taken.
    if (savesRefused_)
        return;
    // While a save is on its way, what the file holds is the old version,
    // the save's or an edit over either: read once the save has ended, when
    // it is known which the edit was made over.
    if (writing_) {
        reloadAfterWrite_ = true;
        return;
    }
    const ConfigFileContents file = readConfigFile(path_);
    if (file.state == ConfigFileContents::State::refused)
        return;
    target_ = file.target;
    watchFolders(); // the folder may have been made since, or the link moved
    catchUp(file);
    if (saveWaitsForFile_ && !fileBeingWritten_) {
        saveWaitsForFile_ = false;
        save();
    }
}

bool AppConfig::settled() {
    const FileStamp stamp = fileStamp(path_);
    const Clock::time_point at = now();
    if (!unsettled_)
        unsettled_ = Unsettled{stamp.text, at, at};
    else if (unsettled_->stamp != stamp.text)
        unsettled_->stamp = stamp.text, unsettled_->seenAt = at;
    // Unchanged for settleDelay by the file's own time (a file broken
    // before it was first read), or since it was first seen as it is; or
    // written for longer than any program takes to save it.
    const bool stillByItsTime = unchangedFor(stamp, settleDelay);
    const auto unchangedFor = at - unsettled_->seenAt;
    const auto writtenFor = at - unsettled_->since;
    if (stillByItsTime || unchangedFor >= settleDelay || writtenFor >= longestWrite) {
        settle_.cancel();
        return true;
    }
    const auto wait = std::min(settleDelay - unchangedFor, longestWrite - writtenFor);
    settle_ = scheduler_->after(std::chrono::ceil<std::chrono::milliseconds>(wait), [this] { reloadFromDisk(); });
    return false;
}

void AppConfig::catchUp(const ConfigFileContents& file) {
    fileBeingWritten_ = false;
    const bool nothingNew =
        file.state == ConfigFileContents::State::missing || file.state == ConfigFileContents::State::refused ||
        // An empty file is never what was written here: it is one being written.
        (file.state == ConfigFileContents::State::present && !file.bytes.empty() && file.bytes == knownBytes_) ||
        // Already said, and kept aside by the next save.
        (file.state == ConfigFileContents::State::unreadable && keepAside_);
    // A removed file is written again by the next save; the settings stay.
    if (nothingNew) {
        if (!keepAside_)
            unsettled_.reset();
        if (file.state == ConfigFileContents::State::missing)
            shape_ = {}; // the keys of a removed file are not brought back
        return;
    }
    ConfigLoadResult loaded =
        loadConfig(file, ConfigLoadContext::forThisProcess(variant_, telemetryOptOut_, now()));
    if (loaded.keepAside) {
        if (!settled()) {
            // Being written: no word yet, nothing moved, nothing changes.
            fileBeingWritten_ = true;
            keepAside_ = false;
            return;
        }
        unsettled_.reset();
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
    unsettled_.reset();
    settle_.cancel();
    loadProblem_.reset();
    // What was changed here and not written yet stays, unless the file
    // changed it later; the rest is the file's.
    shape_ = std::move(loaded.shape);
    const AppSettings base = std::exchange(synced_, loaded.settings);
    takeEdit(base, loaded.settings, fileStamp(path_).changed, false);
    if (loaded.writeBack || !sameSettings(s_, synced_))
        saves_.schedule();
    // Part of the edit was left out (a text with a control character): the
    // rest applies, and the user hears why once for this version of the file.
    if (loaded.problem) {
        Log::write("settings", *loaded.problem);
        emit fileProblem(QString::fromStdString(*loaded.problem));
    }
}

void AppConfig::takeEdit(const AppSettings& base, const AppSettings& theirs, WallTime theirsAt, bool taken) {
    // The base as a read of its own file gives it back (a number past its
    // bounds held to them, a missing shell filled in): a value the read
    // made is no edit.
    ConfigFileContents own;
    own.state = ConfigFileContents::State::present;
    own.bytes = encodeConfig(persistedConfig(base)).value_or(std::string());
    own.path = path_;
    own.target = target_;
    const AppSettings baseRead =
        loadConfig(own, ConfigLoadContext::forThisProcess(variant_, telemetryOptOut_, now())).settings;
    AppSettings next = s_;
    std::string keptHere, tookTheirs;
    forEachSetting([&](auto field) {
        constexpr auto member = decltype(field)::member;
        const std::size_t at = std::size_t(decltype(field)::id);
        const std::string key(settingKey(decltype(field)::id));
        if (theirs.*member == base.*member || theirs.*member == baseRead.*member)
            return; // not changed in the file
        const bool changedHere = !(s_.*member == base.*member);
        const bool differ = !(s_.*member == theirs.*member);
        if (changedHere && differ && theirsAt <= changedHere_[at]) {
            keptHere += (keptHere.empty() ? "" : ", ") + key;
            return;
        }
        if (changedHere && differ)
            tookTheirs += (tookTheirs.empty() ? "" : ", ") + key;
        next.*member = theirs.*member;
        if (taken)
            changedHere_[at] = theirsAt;
    });
    if (!tookTheirs.empty())
        Log::write("settings", "Zorvik took " + tookTheirs + " from \u201c" + path_.string() +
                                   "\u201d: the file was edited after Zorvik changed it.");
    if (!keptHere.empty()) {
        const std::string name = path_.filename().string();
        Log::write("settings", "Zorvik kept its own " + keptHere + ": \u201c" + path_.string() +
                                   "\u201d changed it too, but Zorvik's change is the newer.");
        emit fileProblem(QString::fromStdString(name + " and Zorvik both changed " + keptHere +
                                                "; Zorvik kept its own value, set after the file's."));
    }
    adopt(std::move(next));
}

void AppConfig::followReplaced(HeldFile file, const AppSettings& base) {
    if (replaced_)
        readReplaced(true); // one at a time: the one before is settled now
    replacedLook_.cancel();
    const Clock::time_point at = now();
    replaced_ = Replaced{std::move(file), base, std::nullopt, at, at};
    replaced_->bytes = replaced_->file.bytes(maxConfigFileBytes);
    readReplaced();
}

void AppConfig::readReplaced(bool atOnce) {
    if (!replaced_)
        return;
    Replaced& r = *replaced_;
    const Clock::time_point at = now();
    std::optional<std::string> bytes = r.file.bytes(maxConfigFileBytes);
    if (bytes != r.bytes) {
        r.bytes = std::move(bytes);
        r.seenAt = at;
    }
    ConfigFileContents contents;
    contents.path = path_;
    contents.target = target_;
    contents.state = r.bytes ? ConfigFileContents::State::present : ConfigFileContents::State::unreadable;
    contents.bytes = r.bytes.value_or(std::string());
    ConfigLoadResult loaded =
        loadConfig(contents, ConfigLoadContext::forThisProcess(variant_, telemetryOptOut_, now()));
    const bool settledHere = at - r.seenAt >= settleDelay || at - r.since >= longestWrite;
    if (loaded.keepAside && !settledHere && !atOnce) {
        // No watch sees a file no longer at its name: it is looked at again
        // as often as the watch would read, and once more when it settles.
        const auto untilSettled = std::min(settleDelay - (at - r.seenAt), longestWrite - (at - r.since));
        const auto wait = std::min<Clock::duration>(reloadDelay, untilSettled);
        replacedLook_ = scheduler_->after(std::chrono::ceil<std::chrono::milliseconds>(wait), [this] { readReplaced(); });
        return;
    }
    Replaced done = std::move(*replaced_);
    replaced_.reset();
    replacedLook_.cancel();
    if (!loaded.keepAside) {
        // Written over the version this save read: what it changed from
        // that version is taken as any edit is, and saved.
        Log::write("settings", "Zorvik took an edit of \u201c" + path_.string() +
                                   "\u201d that was written in place while Zorvik saved.");
        shape_ = std::move(loaded.shape);
        takeEdit(done.base, loaded.settings, done.file.changedAt(), true);
        if (!sameSettings(s_, synced_))
            saves_.schedule();
        return;
    }
    if (!done.bytes || done.bytes->empty())
        return; // nothing of the user's in it
    const std::string name = path_.filename().string();
    try {
        const std::filesystem::path aside = PrivateFile::keepCopyAside(*done.bytes, target_);
        Log::write("settings", "Zorvik could not read an edit of \u201c" + path_.string() +
                                   "\u201d written while it saved: the settings stay, and the edit is kept as \u201c" +
                                   aside.string() + "\u201d.");
        emit fileProblem(QString::fromStdString("Couldn't read the edited " + name +
                                                ": settings unchanged, your file is kept as " +
                                                aside.filename().string() + "."));
    } catch (const PrivateFileError& e) {
        Log::write("settings", std::string("Zorvik could not keep an edit of its settings file: ") + e.what());
    }
}

void AppConfig::adopt(AppSettings next) {
    std::vector<SettingId> changed;
    forEachSetting([&](auto field) {
        constexpr auto member = decltype(field)::member;
        if (!(s_.*member == next.*member))
            changed.push_back(decltype(field)::id);
    });
    const bool wasTelemetry = s_.telemetryEnabled;
    s_ = std::move(next);
    for (const SettingId id : changed) {
        const setting::Live live = settingDescriptor(id).live;
        if (live == setting::claudeFolders) {
            ClaudeConfigFolders::setUserAdded(s_.claudeConfigDirs);
            AgentReconcileHooks::forceNextReconcile();
            AgentReconcileHooks::reconcileInBackground();
        }
        if (live == setting::telemetrySwitch && wasTelemetry && !s_.telemetryEnabled)
            emit reportingSwitchedOff();
        emit settingChanged(id);
    }
}

} // namespace zorvik
