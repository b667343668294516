#pragma once

#include "platform/Scheduler.h"
#include "catalog/AgentKind.h"
#include "status/transcripts/TranscriptInfo.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// What the status scan asks of one agent's integration: where a session's
// transcript went when the recorded path is gone, and the facts in a
// transcript. Implementations block on file I/O; the scan calls them on
// the watcher's queue.
class AgentTranscriptSource {
public:
    virtual ~AgentTranscriptSource() = default;
    virtual std::optional<std::string> relocatedTranscript(const std::string& sessionID) const = 0;
    virtual std::optional<TranscriptInfo> transcriptInfo(const std::string& path) const = 0;
    // A regular file inside the agent's own transcript folders: the only
    // transcripts a status record may name.
    virtual bool isTranscript(const std::string& path) const = 0;
};

// Everything the scan reads from outside, so tests can point it at their
// own folders, integrations and clock.
struct StatusSources {
    std::function<std::vector<std::filesystem::path>()> stateDirs;
    std::function<std::vector<std::filesystem::path>()> sessionsDirs; // Claude Code "sessions" folders
    std::function<const AgentTranscriptSource*(AgentKind)> integration;
    std::shared_ptr<const Scheduler> clock; // asked on the watcher's queue

    // The real folders, the agents' own transcript readers, the system clock.
    static StatusSources standard();
};

} // namespace zorvik
