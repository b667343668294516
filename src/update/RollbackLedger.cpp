#include "update/RollbackLedger.h"

#include "update/InternetDate.h"
#include "update/WebAddress.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace zorvik {
namespace {

using json = nlohmann::json;

std::optional<RollbackLedger::Entry> entryFrom(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    const auto version = text("version");
    const auto from = text("fromVersion");
    const auto reason = text("reason");
    const auto at = text("at");
    if (!version || !from || !reason || !at)
        return std::nullopt;
    const auto parsedReason = fromRawValue<RollbackReason>(*reason);
    const auto time = InternetDate::parseUtcSeconds(*at);
    const auto report = WebAddress::optionalKey(value, "reportURL");
    if (!parsedReason || !time || !report)
        return std::nullopt;
    return RollbackLedger::Entry{*version, *from, *parsedReason, *time, *report};
}

QString filePath(const std::filesystem::path& folder) {
    return QString::fromStdString((folder / RollbackLedger::fileName).string());
}

} // namespace

std::vector<RollbackLedger::Entry> RollbackLedger::decode(std::string_view bytes) {
    const json document = json::parse(bytes, nullptr, false);
    std::vector<Entry> list;
    if (!document.is_array())
        return list;
    for (const json& value : document)
        if (auto entry = entryFrom(value))
            list.push_back(std::move(*entry));
    return list;
}

std::string RollbackLedger::encode(const std::vector<Entry>& entries) {
    json list = json::array();
    for (const Entry& e : entries) {
        // nlohmann's objects keep their keys in alphabetical order.
        json item = {{"version", e.version},
                     {"fromVersion", e.fromVersion},
                     {"reason", std::string(rawValue(e.reason))},
                     {"at", InternetDate::formatUtcSeconds(e.at)}};
        if (e.reportURL)
            item["reportURL"] = WebAddress::text(*e.reportURL);
        list.push_back(std::move(item));
    }
    return list.dump(2);
}

std::vector<RollbackLedger::Entry> RollbackLedger::entries(const Folder& folder) {
    if (!folder)
        return {};
    QFile file(filePath(*folder));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::set<std::string> RollbackLedger::versions(const Folder& folder) {
    std::set<std::string> out;
    for (const Entry& e : entries(folder))
        out.insert(e.version);
    return out;
}

void RollbackLedger::record(const Entry& entry, const Folder& folder) {
    auto list = entries(folder);
    std::erase_if(list, [&](const Entry& e) { return e.version == entry.version; });
    list.push_back(entry);
    write(list, folder);
}

void RollbackLedger::allow(std::string_view version, const Folder& folder) {
    auto list = entries(folder);
    std::erase_if(list, [&](const Entry& e) { return e.version == version; });
    write(list, folder);
}

void RollbackLedger::write(const std::vector<Entry>& entries, const Folder& folder) {
    if (!folder)
        return;
    if (entries.empty()) {
        QFile::remove(filePath(*folder));
        return;
    }
    QDir().mkpath(QString::fromStdString(folder->string()));
    QSaveFile file(filePath(*folder));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const std::string bytes = encode(entries);
    file.write(bytes.data(), qint64(bytes.size()));
    file.commit();
}

} // namespace zorvik
