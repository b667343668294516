/*
 * Fetches and reads the document that says what share of installations may take each version.
 * fetch gets the bytes, from sorts the outcome into one of four kinds, and decode accepts the body
 * whole or not at all. The stages are stored as listed, and Entry::percent works out the share for
 * a given moment, so the same decoded value gives new answers as later stages begin.
 */
#include "update/Rollout.h"

#include "platform/InternetDate.h"
#include "platform/JsonField.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {

using json = nlohmann::json;

// Both read under the strict policy: a key of the wrong type refuses the
// whole entry.
std::optional<Rollout::Stage> stageFrom(const json& value) {
    const auto at = JsonField::strictText(value, "at");
    // The number is taken as it comes, even out of range; Entry::percent limits it when it is
    // used.
    const auto percent = JsonField::strictNumber(value, "percent");
    if (!at || !percent)
        return std::nullopt;
    const auto time = InternetDate::parse(*at);
    if (!time)
        return std::nullopt;
    return Rollout::Stage{*time, *percent};
}

std::optional<Rollout::Entry> rolloutEntryFrom(const json& value) {
    Rollout::Entry entry;
    entry.paused = JsonField::strictFlag(value, "paused").value_or(entry.paused);
    // Without stages the entry is still valid, and its percentage is 0 at every moment.
    if (const json* stages = JsonField::strictArray(value, "stages")) {
        for (const json& s : *stages) {
            auto stage = stageFrom(s);
            // Skipping just this stage would change which percentage is in force, so the entry is
            // refused, and decode then refuses the document.
            if (!stage)
                return std::nullopt;
            entry.stages.push_back(*stage);
        }
    }
    return entry;
}

} // namespace

double Rollout::Entry::percent(Time moment) const {
    // Sorts a copy, as the stored order is that of the feed. The sort must be stable: among equal
    // starts the one listed last has to stay last.
    std::vector<Stage> sorted = stages;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Stage& a, const Stage& b) { return a.at < b.at; });
    // Finds the first stage that starts after the moment; the one before it is in force. With 5%
    // from 10:00 and 50% from 12:00, 9:00 gives 0, 11:59 gives 5 and 12:00 sharp gives 50.
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), moment,
                                        [](Time t, const Stage& s) { return t < s.at; });
    if (after == sorted.begin())
        return 0;
    const double p = std::prev(after)->percent;
    // NaN needs its own test: it is not below 0, and std::min would pass it on.
    if (std::isnan(p) || p < 0)
        return 0;
    return std::min(p, 100.0);
}

std::optional<Rollout> Rollout::decode(std::string_view bytes) {
    const json document = json::parse(bytes, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const json* releases = JsonField::object(document, "releases");
    if (!releases)
        return std::nullopt;
    Rollout rollout;
    for (const auto& [version, value] : releases->items()) {
        auto entry = JsonField::strictRecord(value, rolloutEntryFrom).value_or(std::nullopt);
        // Dropped alone, a bad entry would look like a version the feed does not list.
        if (!entry)
            return std::nullopt;
        rollout.releases.emplace(version, std::move(*entry));
    }
    return rollout;
}

RolloutFetch RolloutFetch::from(const FeedResult& result) {
    // A body past its cap came, but is no rollout document Zorvik reads.
    if (const auto* failure = std::get_if<FeedFailure>(&result))
        return {failure->reason == FeedFailure::Reason::fileMissing ? Kind::absent
                : failure->reason == FeedFailure::Reason::tooLarge  ? Kind::malformed
                                                                    : Kind::unreachable,
                {}};
    const auto& answer = std::get<FeedAnswer>(result);
    if (answer.httpStatus == 404)
        return {Kind::absent, {}};
    // An answer without a status passes this test and the one before, and is judged by its body
    // alone.
    if (answer.httpStatus && (*answer.httpStatus < 200 || *answer.httpStatus > 299))
        return {Kind::unreachable, {}};
    auto rollout = Rollout::decode(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    if (!rollout)
        return {Kind::malformed, {}};
    return {Kind::loaded, std::move(*rollout)};
}

FeedFetch RolloutFetch::fetch(TransferThread& thread, const std::optional<QUrl>& address,
                              std::function<void(RolloutFetch)> done, TransferLimits limits) {
    // A default RolloutFetch is of kind absent, so having no address looks the same to the caller
    // as a 404.
    if (!address)
        return FeedFetch::later([done = std::move(done)] { done(RolloutFetch{}); });
    return FeedFetch::get<RolloutFetch>(thread, *address, limits, &RolloutFetch::from, std::move(done));
}

} // namespace zorvik
