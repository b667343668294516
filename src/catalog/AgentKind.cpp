/*
 * Maps agent kinds to their texts and recognises agents by executable name, both in a typed
 * command line and in the output of a shell probe. The probe's text goes to a login shell; what it
 * prints comes back through installedFromCommandOutput, whose set launchable turns into an ordered
 * list. Both ways of recognising lower-case the name first and share one lookup.
 */
#include "catalog/AgentKind.h"

#include "telemetry/CaseNames.h"
#include "text/Text.h"

#include <algorithm>
#include <array>

namespace zorvik {
namespace {

struct KindInfo {
    AgentKind kind;
    std::string_view value;
    std::string_view displayName;
    std::string_view shortName;
    std::string_view installCommand;
};

// Rows must stand in the order of the enum's values, because info() uses the value as the index.
// An install command may be empty, as the last row's is.
constexpr std::array<KindInfo, 3> kKinds{{
    {AgentKind::claude, "claude", "Claude Code", "Claude", "npm install -g @anthropic-ai/claude-code"},
    {AgentKind::codex, "codex", "Codex", "Codex", "npm install -g @openai/codex"},
    {AgentKind::antigravity, "antigravity", "Antigravity", "Antigravity", ""},
}};

const KindInfo& info(AgentKind k) { return kKinds[static_cast<size_t>(k)]; }

} // namespace

// Stands above the conversions because a specialization must be declared before anything
// instantiates it.
template <>
struct CaseNames<AgentKind> {
    static constexpr auto names = valueColumn(kKinds);
};

std::string_view toString(AgentKind kind) { return rawValue(kind); }
std::optional<AgentKind> agentKindFromString(std::string_view text) { return fromRawValue<AgentKind>(text); }
const std::vector<AgentKind>& allAgentKinds() { return caseList<AgentKind>(); }

std::string_view displayName(AgentKind kind) { return info(kind).displayName; }
std::string_view shortName(AgentKind kind) { return info(kind).shortName; }
std::string_view installCommand(AgentKind kind) { return info(kind).installCommand; }

const std::vector<std::string_view>& commandNames(AgentKind kind) {
    // Indexed by the enum's value, like kKinds. Names must be lower case, or the lowered input
    // would never match them.
    static const std::array<std::vector<std::string_view>, 3> names{{{"claude"}, {"codex"}, {"agy", "antigravity"}}};
    return names[static_cast<size_t>(kind)];
}

namespace AgentKinds {
namespace {

std::optional<AgentKind> forExecutableName(std::string_view name) {
    for (AgentKind k : allAgentKinds()) {
        const auto& names = commandNames(k);
        if (std::find(names.begin(), names.end(), name) != names.end())
            return k;
    }
    return std::nullopt;
}

} // namespace

// Looks at the first word only: "  Claude --resume" has start 2 and end 8, giving "Claude", then
// "claude". A word with a path, such as "/usr/bin/claude", matches nothing.
std::optional<AgentKind> forCommand(std::optional<std::string_view> commandLine) {
    if (!commandLine)
        return std::nullopt;
    std::string_view cmd = *commandLine;
    // Only U+0020 separates words here; runs of spaces make no empty words.
    const size_t start = cmd.find_first_not_of(' ');
    std::string_view first = cmd;
    // With no word at all, first stays empty or all spaces, which matches no name.
    if (start != std::string_view::npos) {
        const size_t end = cmd.find(' ', start);
        first = cmd.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    return forExecutableName(text::asciiLower(first));
}

std::string probeCommand() {
    // One name per `command -v`: a POSIX shell (dash as a login shell)
    // answers only for the first of several names. `;` separates commands
    // in every common shell, fish included.
    std::string cmd;
    for (AgentKind k : allAgentKinds())
        for (std::string_view name : commandNames(k)) {
            if (!cmd.empty())
                cmd += "; ";
            cmd += "command -v ";
            cmd += name;
            cmd += " 2>/dev/null";
        }
    return cmd;
}

// Keeps only lines that are absolute paths, so an alias definition or a bare function name is
// skipped. "/usr/local/bin/agy" is cut to "agy" and gives antigravity; finding "antigravity" too
// adds nothing to the set.
std::set<AgentKind> installedFromCommandOutput(std::string_view output) {
    std::set<AgentKind> found;
    while (!output.empty()) {
        const size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        // A last line without a newline is still read, and the emptied output then ends the loop.
        output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
        if (line.empty() || line.front() != '/')
            continue;
        const size_t slash = line.rfind('/');
        if (auto k = forExecutableName(text::asciiLower(line.substr(slash + 1))))
            found.insert(*k);
    }
    return found;
}

// Never returns an empty list: with nothing found, claude is offered.
std::vector<AgentKind> launchable(const std::set<AgentKind>& found) {
    std::vector<AgentKind> out;
    for (AgentKind k : allAgentKinds())
        if (found.contains(k))
            out.push_back(k);
    if (out.empty())
        out.push_back(AgentKind::claude);
    return out;
}

} // namespace AgentKinds
} // namespace zorvik
