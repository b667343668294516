#pragma once

#include "update/FeedRequest.h"

namespace zorvik {

// The cap and deadline of every body the updater reads, by its kind (the
// README lists them). Tests shrink them; the application keeps these.
struct UpdateLimits {
    // "appcast.json": one release of a few hundred bytes.
    TransferLimits feed{64 * 1024, std::chrono::seconds(20)};
    // "rollout.json": a few stages for each version under rollout.
    TransferLimits rollout{256 * 1024, std::chrono::seconds(10)};
    // "<image>.sig": one base64 signature of under a hundred bytes.
    TransferLimits signature{4 * 1024, std::chrono::seconds(20)};
    // The image: never past the feed's "size" when it gives one, and never
    // past this ceiling; a download that stalls for two minutes ends too.
    TransferLimits image{std::int64_t(1) << 30, std::chrono::minutes(30), std::chrono::seconds(120)};

    // The image's cap for a release whose feed entry gives `size`.
    std::int64_t imageCap(std::optional<std::int64_t> size) const {
        return size && *size > 0 && *size < image.maxBody ? *size : image.maxBody;
    }
};

} // namespace zorvik
