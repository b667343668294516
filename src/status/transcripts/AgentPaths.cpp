#include "status/transcripts/AgentPaths.h"

#include "catalog/AppVariant.h"

#include <system_error>

namespace zorvik::AgentPaths {

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

} // namespace

bool isAgentID(std::string_view id) {
    if (id.empty() || id.size() > 64 || id == "." || id == "..") return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}


fs::path antigravityRoot() { return AppVariants::homeDirectory() / ".gemini" / "antigravity-cli"; }

std::optional<std::string> antigravityConversationID(std::string_view transcriptPath, const fs::path& root) {
    if (root.empty()) return std::nullopt;
    std::string prefix = (root / "brain").string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    if (transcriptPath.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = transcriptPath.substr(prefix.size());
    const std::string_view id = rest.substr(0, rest.find('/'));
    if (!isAgentID(id)) return std::nullopt;
    return std::string(id);
}

std::optional<fs::path> relocatedClaudeTranscript(std::string_view sessionID,
                                                  const std::vector<fs::path>& projectsDirs) {
    if (!isAgentID(sessionID)) return std::nullopt;
    const std::string name = std::string(sessionID) + ".jsonl";
    for (const auto& projects : projectsDirs) {
        std::error_code ec;
        fs::directory_iterator it(projects, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec)) continue;
            const fs::path candidate = it->path() / name;
            if (isRegularFile(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> relocatedCodexTranscript(std::string_view sessionID, const fs::path& sessionsDir) {
    if (!isAgentID(sessionID)) return std::nullopt;
    const std::string suffix = std::string(sessionID) + ".jsonl";
    std::error_code ec;
    fs::recursive_directory_iterator it(sessionsDir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().ends_with(suffix)) continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError)) return it->path();
    }
    return std::nullopt;
}

std::optional<fs::path> relocatedAntigravityTranscript(std::string_view conversationID, const fs::path& root) {
    if (!isAgentID(conversationID) || root.empty()) return std::nullopt;
    const fs::path candidate =
        root / "brain" / std::string(conversationID) / ".system_generated" / "logs" / "transcript_full.jsonl";
    if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

} // namespace zorvik::AgentPaths
