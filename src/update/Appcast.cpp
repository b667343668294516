#include "update/Appcast.h"

#include "update/WebAddress.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zorvik {
namespace {

using json = nlohmann::json;

// An optional string key: absent or null is none inside; another type
// fails.
std::optional<std::optional<std::string>> optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
}

std::optional<std::optional<std::int64_t>> optionalInteger(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::int64_t>();
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::optional<std::int64_t>(std::int64_t(it->get<std::uint64_t>()));
    }
    if (!it->is_number_integer())
        return std::nullopt;
    return std::optional<std::int64_t>(it->get<std::int64_t>());
}

} // namespace

std::optional<Appcast::Release> Appcast::Release::fromJson(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto requiredText = [&](const char* key) -> std::optional<std::string> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    const auto version = requiredText("version");
    const auto urlText = requiredText("url");
    const auto sha256 = requiredText("sha256");
    if (!version || !urlText || !sha256)
        return std::nullopt;
    // The image is only ever fetched over the web.
    const auto url = WebAddress::parse(*urlText);
    if (!url || !WebAddress::isWeb(*url))
        return std::nullopt;
    const auto size = optionalInteger(value, "size");
    const auto minimum = optionalText(value, "minimumSystemVersion");
    const auto published = optionalText(value, "publishedAt");
    const auto notes = WebAddress::optionalKey(value, "notesURL");
    const auto report = WebAddress::optionalKey(value, "reportURL");
    if (!size || !minimum || !published || !notes || !report)
        return std::nullopt;
    return Release{*version, *url, *sha256, *size, *minimum, *published, *notes, *report};
}

json Appcast::Release::toJson() const {
    json out = {{"version", version}, {"url", WebAddress::text(url)}, {"sha256", sha256}};
    if (size)
        out["size"] = *size;
    if (minimumSystemVersion)
        out["minimumSystemVersion"] = *minimumSystemVersion;
    if (publishedAt)
        out["publishedAt"] = *publishedAt;
    if (notesURL)
        out["notesURL"] = WebAddress::text(*notesURL);
    if (reportURL)
        out["reportURL"] = WebAddress::text(*reportURL);
    return out;
}

std::optional<Appcast> Appcast::decode(std::string_view bytes) {
    const json document = json::parse(bytes, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto latest = document.find("latest");
    if (latest == document.end())
        return std::nullopt;
    auto release = Release::fromJson(*latest);
    if (!release)
        return std::nullopt;
    return Appcast{std::move(*release)};
}

FeedFetch Appcast::fetch(TransferThread& thread, const std::optional<QUrl>& address,
                         std::function<void(Result)> done, TransferLimits limits) {
    if (!address)
        return FeedFetch::later([done = std::move(done)] { done(UpdateError(UpdateError::ManifestUnavailable{404})); });
    return FeedFetch::get<Result>(
        thread, *address, limits,
        [](FeedResult result) -> Result {
            if (auto* failure = std::get_if<FeedFailure>(&result))
                return std::move(*failure);
            const auto& answer = std::get<FeedAnswer>(result);
            if (answer.httpStatus && (*answer.httpStatus < 200 || *answer.httpStatus > 299))
                return UpdateError(UpdateError::ManifestUnavailable{*answer.httpStatus});
            auto appcast = decode(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
            if (!appcast)
                return UpdateError(UpdateError::ManifestMalformed{});
            return std::move(*appcast);
        },
        std::move(done));
}

} // namespace zorvik
