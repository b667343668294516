/*
 * Parses a JSON list compiled into the program into entries, once, and reads the notice files
 * those entries name. The list is a Qt resource, while the texts are looked up through
 * ResourceBundle at each call, so an entry can be listed while its text is absent.
 */
#include "catalog/Acknowledgement.h"

#include "platform/ResourceBundle.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

// Kept outside the namespace: Q_INIT_RESOURCE declares the init function where it stands, and
// inside zorvik that name would not link.
static void initAcknowledgementResources() { Q_INIT_RESOURCE(zorvik_acknowledgements); }

namespace zorvik {

// at() throws on a missing key, so only about, covers and links may be left out.
std::vector<Acknowledgement> Acknowledgement::fromJson(const nlohmann::json& list) {
    std::vector<Acknowledgement> out;
    for (const auto& e : list) {
        Acknowledgement a;
        a.name = e.at("name").get<std::string>();
        a.url = e.at("url").get<std::string>();
        a.licence = e.at("licence").get<std::string>();
        if (e.contains("about"))
            a.about = e.at("about").get<std::string>();
        a.directory = e.at("directory").get<std::string>();
        for (const auto& n : e.at("notices"))
            a.notices.push_back({n.at("title").get<std::string>(), n.at("file").get<std::string>()});
        a.covers = e.value("covers", std::vector<std::string>{});
        a.links = e.value("links", std::vector<std::string>{});
        out.push_back(std::move(a));
    }
    return out;
}

const std::vector<Acknowledgement>& Acknowledgement::all() {
    // Built on the first call and kept: a failure leaves the list empty until the process ends.
    static const std::vector<Acknowledgement> entries = [] {
        initAcknowledgementResources();
        QFile file(QStringLiteral(":/acknowledgements.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<Acknowledgement>{};
        const QByteArray bytes = file.readAll();
        // Compiled in and checked by the tests: a fault here is the build's.
        const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (doc.is_discarded())
            return std::vector<Acknowledgement>{};
        // Valid JSON can still lack a key; one such entry empties the whole list.
        try {
            return fromJson(doc);
        } catch (const nlohmann::json::exception&) {
            return std::vector<Acknowledgement>{};
        }
    }();
    return entries;
}

std::optional<std::filesystem::path> Acknowledgement::location(const Notice& notice) const {
    return ResourceBundle::find("Acknowledgements/" + directory + "/" + notice.file);
}

std::optional<std::string> Acknowledgement::text(const Notice& notice) const {
    const auto path = location(notice);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file sets failbit on bytes, not on in, so it gives an empty string rather than
    // none.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

} // namespace zorvik
