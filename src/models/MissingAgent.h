#pragma once

#include "catalog/AgentKind.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik::MissingAgent {

// The agent a session's start command runs when the login shell does not
// find it among `installed`; none when the command runs no agent or its
// agent is installed.
std::optional<AgentKind> of(std::string_view command, const std::set<AgentKind>& installed);

// The command's first word: what the shell looked for ("claude").
std::string executable(std::string_view command);

// "Claude Code is not installed: “claude” is not on your login shell's
// PATH. Install it with “npm install -g …”, or add the folder that holds
// “claude” to PATH in your shell's profile (~/.profile)."
std::string notInstalledText(AgentKind kind, std::string_view executable);

// "Claude Code could not resume in 2 sessions: “claude” is not on your
// login shell's PATH. Install it …" as above.
std::string couldNotResumeText(AgentKind kind, std::string_view executable, int sessions);

// "Claude Code is not installed": the row's words.
std::string rowText(AgentKind kind);

} // namespace zorvik::MissingAgent
