#pragma once

#include "telemetry/RollbackReason.h"
#include "telemetry/TelemetryClasses.h"

#include <QUrl>

#include <optional>
#include <string_view>

namespace zorvik {

// The prefilled issue link that reports a rollback to the maker: the
// release's "reportURL" with six query items describing what happened.
// Pure functions, any thread.
namespace RollbackReport {

// None without an http or https base, or when `from` or `to` is not a
// version. The base's own query items stay first, except "labels" and any
// named like the six added after them: "title", "zorvik-version",
// "target-version", "reason", "trial" and "macos" ("<os>, <architecture>"),
// the names the issue form reads.
std::optional<QUrl> issueURL(const std::optional<QUrl>& base, std::string_view from, std::string_view to,
                             RollbackReason reason, TrialElapsed elapsed, std::string_view os, std::string_view arch);

// "under 2 minutes", "an hour or more", …
std::string_view trialPhrase(TrialElapsed elapsed);
// "x86_64" and "arm64" name themselves; any other architecture is "other".
std::string_view architectureLabel(std::string_view arch);

} // namespace RollbackReport
} // namespace zorvik
