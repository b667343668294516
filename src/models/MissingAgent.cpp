#include "models/MissingAgent.h"

namespace zorvik::MissingAgent {
namespace {

std::string inQuotes(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// Why the shell said "command not found", and the two ways out.
std::string notOnPath(AgentKind kind, std::string_view executable) {
    const std::string install(installCommand(kind));
    const std::string how = install.empty() ? "Install " + std::string(displayName(kind))
                                            : "Install it with " + inQuotes(install);
    return inQuotes(executable) + " is not on your login shell's PATH. " + how + ", or add the folder that holds " +
           inQuotes(executable) + " to PATH in your shell's profile (~/.profile).";
}

} // namespace

std::optional<AgentKind> of(std::string_view command, const std::set<AgentKind>& installed) {
    const std::optional<AgentKind> kind = AgentKinds::forCommand(command);
    if (!kind || installed.count(*kind))
        return std::nullopt;
    return kind;
}

std::string executable(std::string_view command) { return std::string(command.substr(0, command.find(' '))); }

std::string notInstalledText(AgentKind kind, std::string_view executable) {
    return std::string(displayName(kind)) + " is not installed: " + notOnPath(kind, executable);
}

std::string couldNotResumeText(AgentKind kind, std::string_view executable, int sessions) {
    return std::string(displayName(kind)) + " could not resume in " + std::to_string(sessions) +
           (sessions == 1 ? " session: " : " sessions: ") + notOnPath(kind, executable);
}

std::string rowText(AgentKind kind) { return std::string(displayName(kind)) + " is not installed"; }

} // namespace zorvik::MissingAgent
