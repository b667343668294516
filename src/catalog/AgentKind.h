#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The coding agents Zorvik knows, in the order of every list of agents.
enum class AgentKind { claude, codex, antigravity };

std::string_view toString(AgentKind kind);
std::optional<AgentKind> agentKindFromString(std::string_view text);
const std::vector<AgentKind>& allAgentKinds();

// "Claude Code", "Codex", "Antigravity".
std::string_view displayName(AgentKind kind);
// "Claude", "Codex", "Antigravity": the agent inside a menu item ("New
// Claude Session") or a label.
std::string_view shortName(AgentKind kind);
// How to install the agent from a terminal ("npm install -g …"); empty
// when it has no command-line installer.
std::string_view installCommand(AgentKind kind);
// The executable names that start the agent.
const std::vector<std::string_view>& commandNames(AgentKind kind);

namespace AgentKinds {

// The agent a command line starts, from its first space-separated word,
// lower-cased. A path is not stripped: "/usr/bin/codex" is not recognised.
std::optional<AgentKind> forCommand(std::optional<std::string_view> commandLine);

// "command -v claude 2>/dev/null; command -v codex 2>/dev/null; …", one
// name at a time.
std::string probeCommand();

// The agents named by the probe's output: lines that are absolute paths,
// judged by their last component, lower-cased. Aliases and functions the
// shell reports are not paths and do not count.
std::set<AgentKind> installedFromCommandOutput(std::string_view output);

// The agents offered for new sessions: `found` in case order, or Claude
// Code alone when nothing was found.
std::vector<AgentKind> launchable(const std::set<AgentKind>& found);

} // namespace AgentKinds
} // namespace zorvik
