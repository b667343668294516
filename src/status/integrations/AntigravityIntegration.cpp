#include "status/integrations/AntigravityIntegration.h"

#include "status/integrations/IntegrationFiles.h"
#include "status/transcripts/AgentPaths.h"
#include "status/transcripts/AntigravityTranscriptReader.h"

namespace zorvik {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTranscriptTail = "/.system_generated/logs/transcript_full.jsonl";
}

fs::path AntigravityIntegration::brainFolder() { return AgentPaths::antigravityRoot() / "brain"; }

std::optional<TranscriptInfo> AntigravityIntegration::transcriptInfo(const std::string& path) const {
    return AntigravityTranscriptReader::read(path);
}

bool AntigravityIntegration::isTranscript(const std::string& path) const {
    const std::string prefix = brainFolder().string() + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < kTranscriptTail.size() ||
        path.compare(path.size() - kTranscriptTail.size(), kTranscriptTail.size(), kTranscriptTail) != 0)
        return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::string> AntigravityIntegration::relocatedTranscript(const std::string& sessionID) const {
    // AgentPaths refuses an id that is not one safe path component.
    const auto found = AgentPaths::relocatedAntigravityTranscript(sessionID, AgentPaths::antigravityRoot());
    return IntegrationFiles::pathText(found);
}

std::optional<std::string> AntigravityIntegration::conversationID(const std::string& transcriptPath) const {
    const std::string prefix = brainFolder().string() + "/";
    if (transcriptPath.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string_view rest = std::string_view(transcriptPath).substr(prefix.size());
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return IntegrationFiles::validConversationID(rest.substr(0, rest.find('/')));
}

std::optional<std::string> AntigravityIntegration::resumeCommand(const std::string& conversationID) const {
    return IntegrationFiles::resumeCommand("agy --conversation", conversationID);
}

} // namespace zorvik
