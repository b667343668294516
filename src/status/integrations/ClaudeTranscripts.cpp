// Claude Code's transcripts: "<root>/projects/<project>/<conversation id>.jsonl".

#include "status/integrations/ClaudeIntegration.h"

#include "status/integrations/ClaudeConfig.h"
#include "status/integrations/IntegrationFiles.h"
#include "status/transcripts/AgentPaths.h"
#include "status/transcripts/ClaudeTranscriptReader.h"

namespace zorvik {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kSuffix = ".jsonl";
} // namespace

std::optional<TranscriptInfo> ClaudeIntegration::transcriptInfo(const std::string& path) const {
    return ClaudeTranscriptReader::read(path);
}

bool ClaudeIntegration::isTranscript(const std::string& path) const {
    if (!path.ends_with(kSuffix))
        return false;
    // Textual on purpose: a path reaching a transcript through another
    // spelling is not one of the roots' transcripts.
    for (const auto& projects : ClaudeConfig::projectsDirs()) {
        const std::string prefix = projects.string() + "/";
        if (path.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ec;
            return fs::is_regular_file(path, ec);
        }
    }
    return false;
}

std::optional<std::string> ClaudeIntegration::relocatedTranscript(const std::string& sessionID) const {
    // The id comes from a status record any process may write: AgentPaths
    // checks it before it becomes part of a path.
    return IntegrationFiles::pathText(AgentPaths::relocatedClaudeTranscript(sessionID, ClaudeConfig::projectsDirs()));
}

std::optional<std::string> ClaudeIntegration::conversationID(const std::string& transcriptPath) const {
    const std::string name = fs::path(transcriptPath).filename().string();
    if (!name.ends_with(kSuffix))
        return std::nullopt;
    return IntegrationFiles::validConversationID(std::string_view(name).substr(0, name.size() - kSuffix.size()));
}

std::optional<std::string> ClaudeIntegration::resumeCommand(const std::string& conversationID) const {
    return IntegrationFiles::resumeCommand("claude --resume", conversationID);
}

} // namespace zorvik
