#pragma once

#include <string>
#include <vector>

namespace zorvik {

// The Claude Code configuration folders the user added by hand (absolute
// paths, in the user's order). The settings hand the list over; the agent
// integrations and the status watcher read it from their own threads, so
// every access takes the list's own lock.
namespace ClaudeConfigFolders {

std::vector<std::string> userAdded();
void setUserAdded(std::vector<std::string> folders);

} // namespace ClaudeConfigFolders
} // namespace zorvik
