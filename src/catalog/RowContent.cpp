/*
 * Builds the values of one sidebar row from a status snapshot and a few session facts, then
 * reduces a layout to the parts that have something to show. The constructor fills the optional
 * fields once. lines() then only reads them, asking shows() about each token and
 * detailSharesStatusLine() about the one pair that affects each other.
 */
#include "catalog/RowContent.h"

#include "text/Text.h"

#include <algorithm>

namespace zorvik {
namespace {

// Kept as it is when not blank; blank means empty after trimming spaces
// and tabs.
std::optional<std::string> unlessBlank(const std::optional<std::string>& s) {
    // A missing value and a blank one both become none, so shows() need only test whether a field
    // is set.
    if (!s || text::isBlank(*s))
        return std::nullopt;
    return s;
}

} // namespace

RowContent::RowContent(const Inputs& in) {
    const StatusSnapshot& s = in.status;
    if (!s.state) {
        // A missing agent takes precedence over a waiting one. Without a snapshot state, detail,
        // waitingSince and isWorking keep their empty defaults.
        if (in.missingAgent)
            status = AgentMissing{*in.missingAgent};
        else if (in.agentWaiting)
            status = WaitingForPrompt{};
        branch = unlessBlank(in.shellBranch);
    } else {
        // A stall replaces the reported title. The floor of 1 keeps a session stalled for less
        // than a minute from showing zero: 0 becomes 1, 7 stays 7.
        if (in.stuck)
            status = Stalled{std::max<int64_t>(in.minutesSinceOutput, 1)};
        else
            status = Reported{s.statusTitle()};
        detail = unlessBlank(s.detail(in.summary));
        // When the snapshot has no waiting time of its own, the time it was written stands in, so
        // a session that needs the user always has a start time.
        if (s.needsYou())
            waitingSince = s.waitingSince.value_or(s.writtenAt);
        isWorking = s.isWorking();
        // While an agent reports, its own branch is the one that counts.
        branch = unlessBlank(s.branch);
    }

    if (in.multipleAgents)
        agent = s.agent;
    // From here on the fields are read whether or not the snapshot has a state, so a plain shell
    // can still show a model or a context figure.
    if (s.modelName || s.modelID)
        model = unlessBlank(label(in.modelStyle, s.modelName.value_or(""), s.modelID.value_or("")));
    context = s.ctxPct;
    const std::string shortMode = s.shortMode();
    if (!text::isBlank(shortMode))
        mode = shortMode;
    if (s.agentCount >= 1)
        subagents = s.agentCount;
}

bool RowContent::shows(RowToken token) const {
    switch (token) {
    case RowToken::title:
        return true;
    case RowToken::agent:
        return agent.has_value();
    case RowToken::status:
        return status.has_value();
    case RowToken::detail:
        return detail.has_value();
    case RowToken::waited:
        return waitingSince.has_value();
    case RowToken::branch:
        return branch.has_value();
    case RowToken::model:
        return model.has_value();
    case RowToken::context:
        return context.has_value();
    case RowToken::mode:
        return mode.has_value();
    case RowToken::subagents:
        return subagents.has_value();
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn about a token without a case.
    return false;
}

bool RowContent::detailSharesStatusLine(const RowLayout& layout) const {
    if (!status || !detail)
        return false;
    const auto statusSlot = layout.slot(RowToken::status), detailSlot = layout.slot(RowToken::detail);
    // Two hidden slots compare equal, so the hidden test is needed: with both parts hidden,
    // equality alone would report a shared line.
    return !statusSlot.isHidden() && statusSlot == detailSlot;
}

std::vector<RowLayout::Line> RowContent::lines(const RowLayout& layout) const {
    // Decided once for the whole layout. Dropping Detail never empties its line, because this is
    // true only when Status has a value and sits there too.
    const bool dropDetail = detailSharesStatusLine(layout);
    std::vector<RowLayout::Line> out;
    for (const auto& line : layout.lines()) {
        RowLayout::Line kept;
        for (RowToken t : line)
            if (shows(t) && !(dropDetail && t == RowToken::detail))
                kept.push_back(t);
        if (!kept.empty())
            out.push_back(std::move(kept));
    }
    return out;
}

} // namespace zorvik
