#include "update/WebAddress.h"

#include <nlohmann/json.hpp>

namespace zorvik::WebAddress {

std::optional<QUrl> parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isWeb(const QUrl& url) {
    return (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

std::optional<std::optional<QUrl>> optionalKey(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QUrl>();
    if (!it->is_string())
        return std::nullopt;
    const auto url = parse(it->get_ref<const std::string&>());
    if (!url)
        return std::nullopt;
    return isWeb(*url) ? url : std::optional<QUrl>();
}

std::string text(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

} // namespace zorvik::WebAddress
