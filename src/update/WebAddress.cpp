/*
 * Reads addresses from JSON in two steps, syntax first and then scheme and host, and writes them
 * back fully encoded.
 */
#include "update/WebAddress.h"

#include "platform/JsonField.h"

#include <nlohmann/json.hpp>

namespace zorvik::WebAddress {

std::optional<QUrl> parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it as Qt's default tolerant mode
    // would.
    QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isWeb(const QUrl& url) {
    return (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

std::optional<QUrl> optionalKey(const nlohmann::json& object, const char* key) {
    const auto written = JsonField::strictText(object, key);
    if (!written)
        return std::nullopt;
    const auto url = parse(*written);
    if (!url)
        throw JsonField::Refused(key);
    return isWeb(*url) ? url : std::nullopt;
}

std::string text(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

} // namespace zorvik::WebAddress
