/*
 * Decodes the JSON update feed into a release, writes a release back as JSON, and fetches the feed
 * over the network. fetch passes the body of an answer to decode, decode passes the "latest" value
 * to Release::fromJson, and that applies releaseFrom. Refusals along this path are empty optionals
 * without a reason; fetch turns them into an error that stands apart from a bad status or a failed
 * transfer.
 */
#include "update/Appcast.h"

#include "platform/JsonField.h"
#include "update/WebAddress.h"

#include <nlohmann/json.hpp>

namespace zorvik {
namespace {

using json = nlohmann::json;

// The release under the strict policy: a key of the wrong type refuses it.
std::optional<Appcast::Release> releaseFrom(const json& value) {
    const auto required = JsonField::strictRequiredTexts(value, {"version", "url", "sha256"});
    if (!required)
        return std::nullopt;
    const auto& [version, urlText, sha256] = *required;
    // The image is only ever fetched over the web.
    const auto url = WebAddress::parse(urlText);
    if (!url || !WebAddress::isWeb(*url))
        return std::nullopt;
    return Appcast::Release{version,
                            *url,
                            sha256,
                            JsonField::strictInteger(value, "size"),
                            JsonField::strictText(value, "minimumSystemVersion"),
                            JsonField::strictText(value, "publishedAt"),
                            WebAddress::optionalKey(value, "notesURL"),
                            WebAddress::optionalKey(value, "reportURL")};
}

} // namespace

std::optional<Appcast::Release> Appcast::Release::fromJson(const json& value) {
    // value_or flattens two layers: a refusal by strictRecord and an empty result from releaseFrom
    // both come out as none.
    return JsonField::strictRecord(value, releaseFrom).value_or(std::nullopt);
}

json Appcast::Release::toJson() const {
    // The key names have to match those in releaseFrom, or a written release can't be read back.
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
    // With exceptions turned off, broken text gives a discarded value, which is not an object and
    // so fails the next test as well.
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
    // The 404 is made up here: no request is sent, yet the caller gets the same error as for a
    // server's own 404.
    if (!address)
        return FeedFetch::later([done = std::move(done)] { done(UpdateError(UpdateError::ManifestUnavailable{404})); });
    // The decoding lambda captures nothing, so it shares no state with the main thread while it
    // runs on the transfer thread.
    return FeedFetch::get<Result>(
        thread, *address, limits,
        [](FeedResult result) -> Result {
            if (auto* failure = std::get_if<FeedFailure>(&result))
                return std::move(*failure);
            const auto& answer = std::get<FeedAnswer>(result);
            // An answer without a status goes straight on to decoding. A 204 with an empty body
            // passes this test and is then reported as malformed.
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
