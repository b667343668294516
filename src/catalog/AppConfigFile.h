#pragma once

#include "catalog/AppSettings.h"
#include "catalog/AppVariant.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The stored form of the settings: one JSON object, every key optional
// (absent and null both mean "not stored"). Besides the settings it
// holds the five legacy row flags, which older files used instead of
// "rowLayout" and which are still written for them.
template <class T> struct StoredForm {
    using Type = std::optional<T>;
};
template <class T> struct StoredForm<std::optional<T>> {
    using Type = std::optional<T>;
};
// A setting's type as the record holds it: absent when not stored.
template <class T> using Stored = typename StoredForm<T>::Type;

struct PersistedConfig {
#define ZORVIK_STORED_FIELD(key, Key, Type, value, row) Stored<Type> key;
    ZORVIK_SETTINGS(ZORVIK_STORED_FIELD, ZORVIK_STORED_FIELD)
#undef ZORVIK_STORED_FIELD
    // The legacy row flags, in legacyRowFlags' order.
    std::array<std::optional<bool>, legacyRowFlags.size()> rowFlags;
};

// All or nothing: a value of the wrong JSON type, an unknown enumeration
// string, an integer that does not fit, a real that is not finite, or a
// profile that cannot be read fails the whole record. Unknown keys are
// ignored (and kept by ConfigFileShape); "rowLayout" never fails
// (unreadable layouts read as the default).
std::optional<PersistedConfig> decodeConfig(std::string_view bytes);

// The order of a settings file's keys, and the text of those this version
// does not know (a newer version's settings): a save writes the file's keys
// in their order, each unknown one byte for byte as it was, and then the
// keys the file lacked. Empty for a file that is not a JSON object.
struct ConfigFileShape {
    struct Member {
        std::string key;                  // as the file spells it, quotes and escapes included
        std::string name;                 // the key it names
        std::optional<std::string> kept;  // the value's text, when the key is unknown here
    };
    std::vector<Member> members;

    static ConfigFileShape of(std::string_view bytes);
    // The bytes the unknown keys add to a file.
    std::size_t keptBytes() const;
    bool operator==(const ConfigFileShape&) const = default;
};

// Compact JSON; absent values are left out. With a shape, the file's keys
// keep their order and its unknown keys their text. None when a real value
// is not finite (JSON cannot hold it).
std::optional<std::string> encodeConfig(const PersistedConfig& record, const ConfigFileShape& shape = {});

// The record a save writes: every setting, the telemetry bookkeeping, the
// rollout bucket and the legacy row flags taken from the row layout.
PersistedConfig persistedConfig(const AppSettings& settings);

// What reading the settings file found. `refused`: the folder holding it
// is not this user's own (OwnFile::folderRefusal), or config.json is a link
// to something other than a regular file of this user, so nothing was read.
struct ConfigFileContents {
    enum class State { missing, unreadable, present, refused };
    State state = State::missing;
    std::string bytes;   // when present
    std::string problem; // when unreadable or refused: why, as a sentence
    std::filesystem::path path;
    // The file read, and the one a save replaces: `path` itself, or where
    // a link at `path` leads (empty when refused).
    std::filesystem::path target;
};

// Where the settings file's bytes live. Dotfile managers put a link at
// config.json into a folder of their own: then the file it leads to (through
// any number of links, up to the system's limit) is the one read and
// replaced, and the link stays. A link to something other than a regular
// file (a device, a FIFO, a folder) or to another user's file is refused
// with a sentence, and then nothing is read or written through it. A link
// whose file does not exist yet leads to where the save makes it.
struct ConfigTarget {
    std::filesystem::path file; // empty when refused
    std::string refusal;
};
ConfigTarget resolveConfigTarget(const std::filesystem::path& path);

// The longest texts a setting holds, in bytes: a name (theme, font,
// profile, skipped version), a path (shell, start folder, a profile's
// folder, a Claude configuration folder: the system's own path limit) and
// a profile's command (the longest single argument the system passes on).
inline constexpr std::size_t maxSettingNameBytes = 1024;
inline constexpr std::size_t maxSettingPathBytes = 4096;
inline constexpr std::size_t maxProfileCommandBytes = std::size_t(128) << 10;

// The largest settings file read (a bigger one is unreadable), and so the
// most the settings may grow to: settingsRefusal keeps every change within
// it, so the application never writes a file it would refuse to read.
inline constexpr std::size_t maxConfigFileBytes = std::size_t(4) << 20;

// Why the settings cannot change from `now` to `next`, as a sentence for
// the user: a text that changed and is longer than its limit above, or a
// settings file that grows past maxConfigFileBytes. None when they can.
// What `now` already holds (a file edited by hand) never refuses a change
// of something else.
// `keptBytes`: what the file's unknown keys add to it.
std::optional<std::string> settingsRefusal(const AppSettings& next, const AppSettings& now,
                                           std::size_t keptBytes = 0);

// Reads only a regular file of this user, without blocking, from a folder
// of this user (OwnFile); a link at `path` leads to the file read
// (resolveConfigTarget), which is opened without following a further link.
ConfigFileContents readConfigFile(const std::filesystem::path& path);

// Everything outside the file that the load depends on; the process's
// own values come from `forThisProcess`, tests pass their own.
struct ConfigLoadContext {
    AppVariant variant = AppVariant::local;
    bool telemetryOptOut = false;
    std::string fallbackShell; // when no shell is stored
    std::string homeDirectory; // when no start folder is stored
    std::string today;         // UTC day, "yyyy-mm-dd"
    std::function<std::int64_t()> drawRolloutBucket;
    std::function<std::string()> newInstallID;

    static ConfigLoadContext forThisProcess(AppVariant variant, bool telemetryOptOut,
                                            std::chrono::system_clock::time_point now);
};

struct ConfigLoadResult {
    AppSettings settings;
    // Something settled at load (telemetry default, install id, a new
    // rollout bucket, a first launch) must be stored now.
    bool writeBack = false;
    // The file exists but could not be read or decoded: keep it aside
    // before anything overwrites it.
    bool keepAside = false;
    // The folder is not this user's: the settings live in memory only.
    bool savesRefused = false;
    std::optional<std::string> problem; // a sentence for the user
    // The file's key order and unknown keys, when it decoded.
    ConfigFileShape shape;
};

// The settings the file holds over the defaults. A number outside its
// setting's range (an edit by hand) takes the nearer bound, and `problem`
// says so; the file itself is left as it is until the next save.
ConfigLoadResult loadConfig(const ConfigFileContents& file, const ConfigLoadContext& context);

// The daily install identifier. Returns whether the id or its day changed
// (the caller stores them and saves). With the environment opt-out it
// changes nothing.
bool renewInstallID(AppSettings& settings, std::string_view today, bool telemetryOptOut,
                    const std::function<std::string()>& newInstallID);


// Uniform in 0…9999 from the system's random source.
std::int64_t drawRolloutBucket();

// A new random UUID in its 36-character upper-case form.
std::string newInstallID();

inline constexpr std::int64_t rolloutBucketCount = 10000;

} // namespace zorvik
