#pragma once

#include "telemetry/RollbackReason.h"

#include <QUrl>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The versions whose live update was rolled back on this machine, kept in
// "rollbacks.json" in the updates folder (a JSON array, oldest first, at
// most one entry per version) until the user allows one again. Every
// operation reads the file anew, as the other state files are read: only
// a regular file of this user up to maxFileBytes, opened without following
// a link or blocking (OwnFile). An entry that cannot be read is passed
// over and the rest are kept, a file that cannot be read counts as empty,
// and a write that fails changes nothing. With no folder, reads give
// nothing and writes do nothing. Main thread.
class RollbackLedger {
public:
    struct Entry {
        std::string version;     // as the feed wrote it
        std::string fromVersion; // the version that took the sessions back
        RollbackReason reason = RollbackReason::handoffFailed;
        std::chrono::sys_seconds at;
        std::optional<QUrl> reportURL; // the base of the issue link, http or https

        bool operator==(const Entry&) const = default;
    };

    using Folder = std::optional<std::filesystem::path>;
    static constexpr const char* fileName = "rollbacks.json";
    // A larger file is refused unread. Writes keep at most maxEntries, the
    // newest, and drop the oldest until the file fits within maxFileBytes,
    // so the reader never refuses what the ledger wrote. A rolled-back
    // version that old is older than any the feed still offers.
    static constexpr std::size_t maxFileBytes = std::size_t(64) << 10;
    static constexpr std::size_t maxEntries = 100;

    // The list, and why the file could not be used, as a sentence for the
    // user: empty when the list was read or there is no file.
    struct Reading {
        std::vector<Entry> entries;
        std::string problem;
    };
    static Reading read(const Folder& folder);
    static std::vector<Entry> entries(const Folder& folder);
    static std::set<std::string> versions(const Folder& folder);
    // Replaces any entry of the same version; the new one goes last.
    static void record(const Entry& entry, const Folder& folder);
    // Drops the version's entries and writes back the rest.
    static void allow(std::string_view version, const Folder& folder);
    // An empty list deletes the file; otherwise the list (its newest
    // entries, as above) replaces it atomically, pretty-printed with its
    // keys in alphabetical order. Whatever is in its place that is no
    // regular file (a link, a FIFO) is removed first, never written through.
    static void write(const std::vector<Entry>& entries, const Folder& folder);

    // The file's bytes and back.
    static std::vector<Entry> decode(std::string_view bytes);
    static std::string encode(const std::vector<Entry>& entries);
};

} // namespace zorvik
