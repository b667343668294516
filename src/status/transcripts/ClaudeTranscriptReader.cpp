#include "status/transcripts/ClaudeTranscriptReader.h"

#include "status/transcripts/ClaudeContextWindow.h"
#include "status/transcripts/ClaudeIdentityScan.h"
#include "status/transcripts/ClaudeTailScan.h"
#include "status/transcripts/TranscriptFile.h"

#include <unordered_set>

namespace zorvik {

std::optional<TranscriptInfo> ClaudeTranscriptReader::read(const std::string& path) {
    const auto transcript = openNonEmpty(path);
    if (!transcript) return std::nullopt;

    // The newest usage line.
    ClaudeTailScan scan;
    std::optional<ClaudeModelIdentity> tailIdentity;
    scanTails(*transcript, [&](const TailText& tail) {
        scan = parseClaudeTail(tail.lines);
        tailIdentity = lastClaudeIdentity(tail.text);
        return scan.tokens.has_value();
    });

    // The scan from the start is bounded per call: while it has not reached
    // the end, an identity in the tail is the newest one.
    bool scannedAll = false;
    auto identity = newestClaudeIdentity(transcript->file, path, transcript->size, &scannedAll);
    if (!scannedAll && tailIdentity) identity = std::move(tailIdentity);

    TranscriptInfo info = scan.partial;
    for (auto it = scan.calls.rbegin(); it != scan.calls.rend(); ++it) {
        if (scan.answered.count(it->id)) continue;
        info.pendingTool = it->call.tool;
        info.pendingActivity = ActivityLabel::label(it->call);
        info.pendingPlanProposal = it->planProposal;
        break;
    }

    const std::int64_t used = scan.tokens.value_or(0);
    std::int64_t window;
    if (identity) {
        info.modelName = identity->name;
        info.modelID = identity->id;
        window = ClaudeContextWindow::contextWindow(identity->id, identity->name, used);
    } else {
        info.modelID = scan.usageModel;
        window = ClaudeContextWindow::contextWindow(scan.usageModel.value_or(std::string()), {}, used);
    }
    if (scan.tokens) info.ctxPct = contextPercent(*scan.tokens, window);
    return info;
}

} // namespace zorvik
