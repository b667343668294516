/*
 * Keeps the list of rolled-back versions in one small JSON file. record and allow each read the
 * whole list, change it in memory and hand it to write, which trims it and replaces or deletes the
 * file. Nothing is cached or locked between those steps, so two changes must not overlap, or the
 * later write undoes the earlier one. Reading is lenient about single entries, and only read tells
 * why a whole file was unusable.
 */
#include "update/RollbackLedger.h"

#include "catalog/PrivateFile.h"
#include "platform/InternetDate.h"
#include "platform/JsonField.h"
#include "platform/OwnFile.h"
#include "update/WebAddress.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {
namespace {

using json = nlohmann::json;

// An entry under the strict policy: a key of the wrong type refuses it.
std::optional<RollbackLedger::Entry> entryFrom(const json& value) {
    // The names here and the bindings below must stay in the same order: all four are texts, so a
    // swap would compile and mix them up.
    const auto required = JsonField::strictRequiredTexts(value, {"version", "fromVersion", "reason", "at"});
    if (!required)
        return std::nullopt;
    const auto& [version, from, reason, at] = *required;
    const auto parsedReason = fromRawValue<RollbackReason>(reason);
    const auto time = InternetDate::parseUtcSeconds(at);
    // The link is not part of the test below, so an entry without one is still an entry.
    auto report = WebAddress::optionalKey(value, "reportURL");
    if (!parsedReason || !time)
        return std::nullopt;
    return RollbackLedger::Entry{version, from, *parsedReason, *time, std::move(report)};
}

QString filePath(const std::filesystem::path& folder) {
    return QString::fromStdString((folder / RollbackLedger::fileName).string());
}

// The entries of a parsed file; none when it is not a list.
std::vector<RollbackLedger::Entry> ledgerEntries(const json& document) {
    std::vector<RollbackLedger::Entry> list;
    if (!document.is_array())
        return list;
    // There are two layers of optional, one from strictRecord and one from entryFrom; value_or
    // folds them into one, so either kind of refusal skips the entry.
    for (const json& value : document)
        if (auto entry = JsonField::strictRecord(value, entryFrom).value_or(std::nullopt))
            list.push_back(std::move(*entry));
    return list;
}

} // namespace

std::vector<RollbackLedger::Entry> RollbackLedger::decode(std::string_view bytes) {
    // Bytes that are not JSON give a discarded value, which ledgerEntries turns into an empty
    // list.
    return ledgerEntries(json::parse(bytes, nullptr, false));
}

std::string RollbackLedger::encode(const std::vector<Entry>& entries) {
    json list = json::array();
    for (const Entry& e : entries) {
        // nlohmann's objects keep their keys in alphabetical order.
        json item = {{"version", e.version},
                     {"fromVersion", e.fromVersion},
                     {"reason", std::string(rawValue(e.reason))},
                     {"at", InternetDate::formatUtcSeconds(e.at)}};
        // Without a link the key is left out, not written as null.
        if (e.reportURL)
            item["reportURL"] = WebAddress::text(*e.reportURL);
        list.push_back(std::move(item));
    }
    return list.dump(2);
}

RollbackLedger::Reading RollbackLedger::read(const Folder& folder) {
    if (!folder)
        return {};
    const std::filesystem::path path = *folder / fileName;
    OwnFile::Read file = OwnFile::read(path, maxFileBytes);
    // No file is the ordinary state, since write deletes it for an empty list, so this is no
    // problem to report.
    if (file.missing())
        return {};
    const std::string start = "Zorvik could not read its list of rolled-back versions \u201c" + path.string() + "\u201d (";
    const std::string end = "), so a version rolled back before may be offered again.";
    if (!file.ok())
        return {{}, start + file.reason(maxFileBytes) + end};
    const json document = json::parse(file.bytes, nullptr, false);
    // ledgerEntries would quietly give an empty list here; the test comes first so that the user
    // gets a reason.
    if (!document.is_array())
        return {{}, start + "it does not hold a list of rollbacks" + end};
    return {ledgerEntries(document), {}};
}

// Drops the problem text; a caller that has to show it uses read.
std::vector<RollbackLedger::Entry> RollbackLedger::entries(const Folder& folder) { return read(folder).entries; }

std::set<std::string> RollbackLedger::versions(const Folder& folder) {
    std::set<std::string> out;
    for (const Entry& e : entries(folder))
        out.insert(e.version);
    return out;
}

void RollbackLedger::record(const Entry& entry, const Folder& folder) {
    auto list = entries(folder);
    // The old entry goes before the new one is appended, so a version recorded again becomes the
    // newest and is the last to be trimmed: recording 1.0 into [1.0, 1.1] gives [1.1, 1.0].
    std::erase_if(list, [&](const Entry& e) { return e.version == entry.version; });
    list.push_back(entry);
    write(list, folder);
}

void RollbackLedger::allow(std::string_view version, const Folder& folder) {
    auto list = entries(folder);
    std::erase_if(list, [&](const Entry& e) { return e.version == version; });
    // When the last version is allowed, the list is empty and write deletes the file.
    write(list, folder);
}

void RollbackLedger::write(const std::vector<Entry>& entries, const Folder& folder) {
    if (!folder)
        return;
    if (entries.empty()) {
        QFile::remove(filePath(*folder));
        return;
    }
    // The newest that fit: what is written here is always read back.
    auto first = entries.end() - std::ptrdiff_t(std::min(entries.size(), maxEntries));
    // With 130 entries and a limit of 100, first stands at index 30 and the 30 oldest are left
    // out.
    std::string bytes = encode({first, entries.end()});
    // Each round drops one more of the oldest and encodes again. It stops at a single entry, so
    // the range is never empty.
    while (bytes.size() > maxFileBytes && first + 1 < entries.end())
        bytes = encode({++first, entries.end()});
    if (bytes.size() > maxFileBytes)
        return; // one entry alone is too large: the file stays as it was
    // A link, a FIFO or a device in the file's place is replaced, itself
    // and nothing it leads to; a failed write keeps the old file.
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    try {
        PrivateFile::write(bytes, *folder / fileName, PrivateFile::Mode::ordinary());
    } catch (const PrivateFileError&) {
    }
}

} // namespace zorvik
