#include "platform/InfoPlist.h"

#include "platform/OwnFile.h"

#include <QXmlStreamReader>

namespace zorvik::InfoPlist {

std::optional<std::map<std::string, std::string>> parse(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), qsizetype(xml.size())));
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::optional<std::string> key;
    // Children of the top-level dictionary: <key> then its value.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("key")) {
            key = reader.readElementText().toStdString();
        } else if (reader.name() == QLatin1String("string") && key) {
            values[*key] = reader.readElementText().toStdString();
            key.reset();
        } else {
            reader.skipCurrentElement();
            key.reset();
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return values;
}

std::optional<std::map<std::string, std::string>> read(const std::filesystem::path& path) {
    // A bundle's own file: a FIFO or a device in its place is refused
    // rather than waited on, and no property list is this large.
    constexpr std::size_t maxBytes = std::size_t(1) << 20;
    const OwnFile::Read file = OwnFile::readThroughLinks(path, maxBytes);
    if (!file.ok())
        return std::nullopt;
    return parse(file.bytes);
}

std::optional<std::string> value(const std::filesystem::path& bundle, const std::string& key) {
    const auto values = read(bundle / "Contents" / "Info.plist");
    if (!values)
        return std::nullopt;
    const auto it = values->find(key);
    return it == values->end() ? std::nullopt : std::optional(it->second);
}

} // namespace zorvik::InfoPlist
