#pragma once

#include "catalog/AgentKind.h"
#include "catalog/ModelNameStyle.h"
#include "catalog/RowLayout.h"
#include "catalog/StatusSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik {

// What one sidebar row shows for one session at one moment: the value of
// each row part, from the session's status snapshot and a few facts about
// the session. A part whose field is none has nothing to show.
struct RowContent {
    // The Status part.
    struct Stalled {
        int64_t minutes; // since the terminal's last output, at least 1
        bool operator==(const Stalled&) const = default;
    };
    struct Reported {
        std::string label; // the snapshot's statusTitle
        bool operator==(const Reported&) const = default;
    };
    // A shell without agent status in which an agent waits for input.
    struct WaitingForPrompt {
        bool operator==(const WaitingForPrompt&) const = default;
    };
    // A shell started to run an agent that is not installed.
    struct AgentMissing {
        AgentKind agent;
        bool operator==(const AgentMissing&) const = default;
    };
    using Status = std::variant<Stalled, Reported, WaitingForPrompt, AgentMissing>;

    std::optional<Status> status;
    std::optional<std::string> detail;
    std::optional<WallTime> waitingSince;
    bool isWorking = false;
    std::optional<std::string> branch;
    std::optional<AgentKind> agent;
    std::optional<std::string> model; // already labelled
    std::optional<double> context;    // percent of the context window
    std::optional<std::string> mode;
    std::optional<int64_t> subagents; // only when at least 1

    bool operator==(const RowContent&) const = default;

    struct Inputs {
        StatusSnapshot status;
        bool agentWaiting = false; // an agent without status records waits in the shell
        std::optional<AgentKind> missingAgent; // the agent the session was started to run is not installed
        bool stuck = false;        // the store marked the session stalled
        int64_t minutesSinceOutput = 0;
        std::optional<std::string> shellBranch; // the branch of the shell's directory
        std::optional<std::string> summary;     // the session's summary line
        ModelNameStyle modelStyle = ModelNameStyle::familyVersion;
        bool multipleAgents = false; // more than one agent is set up
    };

    RowContent() = default;
    explicit RowContent(const Inputs& in);

    // The layout's lines reduced to the parts that have something to show;
    // empty lines are dropped. Beside Status on the same line, Detail is
    // left out: the row shows it in the status label's place instead.
    std::vector<RowLayout::Line> lines(const RowLayout& layout) const;

private:
    bool detailSharesStatusLine(const RowLayout& layout) const;
    bool shows(RowToken token) const;
};

} // namespace zorvik
