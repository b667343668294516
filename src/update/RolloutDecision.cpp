/*
 * Decides whether an offered version may be taken now, and how long an earlier answer counts.
 * rolloutVerdict collects the feed, the clock, the bucket and the rollback ledger and passes them
 * to gate, which works from its arguments alone. The record handed to done along with the verdict
 * is of the type mayInstallAtQuit later consults. Unless something speaks against a version, the
 * answer is to proceed.
 */
#include "update/RolloutDecision.h"

#include "platform/EnvironmentVariable.h"
#include "platform/InternetDate.h"
#include "update/RollbackLedger.h"

#include "telemetry/Telemetry.h"

#include <charconv>
#include <cstdlib>

namespace zorvik::RolloutDecision {

// The order of the tests is their rank. A rollback on this machine and a pause hold even when the
// user asked; the user's request overrides just the wait for an unreachable feed and the staged
// share.
RolloutVerdict gate(const SemanticVersion& offered, std::optional<Time> publishedAt, const RolloutFetch& rollout,
                    std::int64_t bucket, const std::set<std::string>& rolledBack, bool userInitiated, Time now,
                    std::chrono::seconds deferralCap) {
    using K = RolloutVerdict::Kind;
    const std::string version = offered.description();
    if (rolledBack.contains(version))
        return {K::rolledBackHere};
    switch (rollout.kind) {
    case RolloutFetch::Kind::absent:
    case RolloutFetch::Kind::malformed:
        return {K::proceed};
    case RolloutFetch::Kind::unreachable:
        // A publication time in the future counts as inside the window.
        if (userInitiated || !publishedAt || now - *publishedAt > deferralCap)
            return {K::proceed};
        // With a cap of three days, a release published two days ago waits and one from four days
        // ago goes ahead; exactly three days still waits.
        return {K::deferred};
    case RolloutFetch::Kind::loaded:
        break;
    }
    const auto entry = rollout.rollout.releases.find(version);
    if (entry == rollout.rollout.releases.end())
        return {K::proceed};
    if (entry->second.paused)
        return {K::paused};
    if (userInitiated)
        return {K::proceed};
    // Percent times 100 puts the share on the bucket's scale of 0 to 9999. At 12.5% the limit is
    // 1250, so buckets 0 to 1249 proceed; 0% admits not even bucket 0, and 100% admits 9999.
    const double p = entry->second.percent(now);
    if (p * 100 > double(bucket))
        return {K::proceed};
    return {K::notYet, p};
}

bool mayAskRolloutAgain(const std::optional<HandoffDeferral>& deferred, std::string_view version,
                        std::optional<Time> lastCheck) {
    if (!deferred || deferred->version != version)
        return true;
    // For the deferred version itself, a check later than the deferral is needed; if there was no
    // check, the answer is no.
    return lastCheck && *lastCheck > deferred->at;
}

bool mayInstallAtQuit(const std::optional<RolloutRecord>& last, std::string_view version,
                      const std::set<std::string>& rolledBack, Time now) {
    if (rolledBack.contains(std::string(version)))
        return false;
    // A verdict counts for its own version and only while younger than verdictKept; after that it
    // no longer holds the install back.
    if (last && last->version == version && now - last->at < verdictKept)
        return !last->verdict.holdsBack();
    return true;
}

std::int64_t rolloutBucket(const Lookup& environment, std::optional<std::int64_t> configured) {
    if (const auto value = environment("ZORVIK_ROLLOUT_BUCKET")) {
        // from_chars takes no plus sign, so a single one is removed. "+-" is left to fail, or else
        // "+-0" would be read as 0.
        std::string_view text = *value;
        if (text.starts_with('+') && !text.starts_with("+-"))
            text.remove_prefix(1);
        std::int64_t bucket = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bucket);
        // The whole text must be used up, so "12x" is refused; like "10000" or "-1", it falls
        // through to the configured value.
        if (!text.empty() && error == std::errc() && end == text.data() + text.size() && bucket >= 0 &&
            bucket <= 9999)
            return bucket;
    }
    return configured.value_or(0);
}

std::int64_t rolloutBucket(std::optional<std::int64_t> configured) {
    return rolloutBucket(environmentVariable, configured);
}

FeedFetch rolloutVerdict(const Appcast::Release& release, bool userInitiated, Context context,
                         std::function<void(RolloutVerdict, std::optional<RolloutRecord>)> done) {
    const auto offered = SemanticVersion::parse(release.version);
    // A version that cannot be parsed proceeds without a record, so there is no verdict to
    // remember.
    if (!offered)
        return FeedFetch::later([done = std::move(done)] { done({RolloutVerdict::Kind::proceed}, std::nullopt); });
    // A date that does not parse counts as none, and gate does not defer without a date.
    const std::optional<Time> publishedAt =
        release.publishedAt ? InternetDate::parse(*release.publishedAt) : std::nullopt;
    // Everything is captured by value, since the answer can come after this function has returned.
    auto decide = [offered = *offered, publishedAt, userInitiated, context,
                   done = std::move(done)](const RolloutFetch& rollout) {
        if (rollout.kind == RolloutFetch::Kind::malformed) {
            const TelemetryEvent event = TelemetryEvent::UpdateRolloutUnreadable{};
            context.record ? context.record(event) : Telemetry::shared().record(event);
        }
        // Time, bucket and ledger are read when the answer arrives, so a rollback recorded during
        // the fetch still counts.
        const Time now = context.clock ? context.clock->now() : std::chrono::system_clock::now();
        const std::int64_t bucket = context.bucket ? context.bucket() : 0;
        const auto verdict = gate(offered, publishedAt, rollout, bucket, RollbackLedger::versions(context.updatesFolder),
                                  userInitiated, now, deferralWindow);
        done(verdict, RolloutRecord{offered.description(), verdict, now});
    };
    // transfers must be set: unlike the clock, the bucket and the recorder, it has no fallback.
    return RolloutFetch::fetch(*context.transfers, context.address, std::move(decide), context.limits);
}

} // namespace zorvik::RolloutDecision
