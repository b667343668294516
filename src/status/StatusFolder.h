#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zorvik {

// The layout of the status directory the agents' hook scripts write:
//   ~/.zorvik/session-status/state/<key>.json (.agents/.end/.meta.json)
//   ~/.zorvik/session-status/plugin-<agent>.json (heartbeats)
// and the older ~/.claude/session-status/state, still read and swept.
// Stateless; nothing here reports failure.
namespace StatusFolder {

std::filesystem::path statusDir();

// The heartbeat file of an agent kind ("claude", "codex", "antigravity").
std::filesystem::path heartbeatPath(std::string_view agentKind);

// Creates ~/.zorvik/session-status/state (0700 for each folder made).
void ensureStateDir();

// The current state folder, then the legacy one; neither need exist.
std::vector<std::filesystem::path> stateDirs();

// True when every folder from `below` down to `dir` is a real directory
// (not a link) owned by this user. The sweeps delete only in such a chain.
bool isOwnFolderChain(const std::filesystem::path& below, const std::filesystem::path& dir);

// Removes the legacy state folder when it is empty; never deletes files.
void sweepLegacy();

// Removes status records (".json" files, not folders) of the current
// state folder that have not changed for 24 hours; nothing when the folder
// or one above it (up to home) is a link or not this user's.
void sweepOrphans();
void sweepOrphans(std::chrono::system_clock::time_point now);

} // namespace StatusFolder
} // namespace zorvik
