#pragma once

#include "update/FeedRequest.h"
#include "update/UpdateError.h"
#include "update/UpdateLimits.h"

#include <nlohmann/json_fwd.hpp>

#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik {

class TransferThread;

// The published update feed: {"latest": <release>}. Keys it does not know
// are ignored. Plain values, any thread; fetch on the main thread.
struct Appcast {
    // One published release. "url" is the image to download (http or
    // https); "notesURL" and "reportURL" of any other scheme are dropped.
    // "version" and "publishedAt" stay texts, read where they are used.
    struct Release {
        std::string version;
        QUrl url;
        std::string sha256;
        std::optional<std::int64_t> size;
        std::optional<std::string> minimumSystemVersion;
        std::optional<std::string> publishedAt;
        std::optional<QUrl> notesURL;
        std::optional<QUrl> reportURL;

        bool operator==(const Release&) const = default;

        // None when a required key is missing or any key has the wrong type.
        static std::optional<Release> fromJson(const nlohmann::json& value);
        // The same keys, absent values left out ("release.json").
        nlohmann::json toJson() const;
    };

    Release latest;

    bool operator==(const Appcast&) const = default;

    static std::optional<Appcast> decode(std::string_view bytes);

    // The feed, an error of the updater's own (a status outside 200…299,
    // a body that does not decode), or the transport's failure as it came.
    using Result = std::variant<Appcast, UpdateError, FeedFailure>;

    // Fetches the feed at `address` on `thread` within `limits`, and
    // decodes it there. No address answers as a feed that has published
    // nothing does.
    static FeedFetch fetch(TransferThread& thread, const std::optional<QUrl>& address,
                           std::function<void(Result)> done, TransferLimits limits = UpdateLimits{}.feed);
};

} // namespace zorvik
