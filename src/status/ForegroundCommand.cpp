#include "status/ForegroundCommand.h"

#include "text/Text.h"
#include "catalog/AgentKind.h"
#include "platform/ProcessTable.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace zorvik::ForegroundCommand {

namespace {

// How many copies of the shell in a row are looked through.
constexpr int kMaxSubshells = 8;

bool runs(const ProcessInfo& p) { return p.state != 'Z' && p.state != 'X'; }

// A process by its command line as a shell would write it. No command
// line to read: a process that has ended runs nothing, but one caught
// inside its exec (the new program's arguments not yet in place, blank)
// still runs; it goes by its process name until the exec is done.
std::optional<std::string> named(int32_t pid) {
    if (const auto words = ProcessTable::arguments(pid);
        words && std::any_of(words->begin(), words->end(), [](const std::string& w) { return !w.empty(); }))
        if (auto shown = shorten(launchedProgram(spelled(*words)), wholeLength))
            return shown;
    return ProcessTable::runningName(pid);
}

// Bytes no shell reads specially, so a word made of them alone needs no
// quotes. Bytes of UTF-8 sequences are letters to a shell.
bool plainByte(unsigned char c) {
    return std::isalnum(c) || c >= 0x80 || std::string_view("_@%+=:,./-").find(char(c)) != std::string_view::npos;
}

// The process that stands for the foreground group `group` of the
// terminal session `session`: its leader while that runs, else the member
// that started first (the head of a pipeline whose leader has ended).
std::optional<ProcessInfo> groupHead(int32_t group, int32_t session) {
    if (auto leader = ProcessTable::process(group);
        leader && leader->group == group && leader->session == session && runs(*leader))
        return leader;
    std::optional<ProcessInfo> first;
    for (const ProcessInfo& p : ProcessTable::sessionMembers(session))
        if (p.group == group && runs(p) && (!first || p.startTicks < first->startTicks))
            first = p;
    return first;
}

// A copy of the shell (a subshell running a compound command, whose
// command line is the shell's own) stands for the newest running child it
// started in the same group; one with no such child is itself.
int32_t pastSubshells(ProcessInfo head, const std::optional<std::string>& shellLine) {
    for (int i = 0; i < kMaxSubshells && shellLine && ProcessTable::commandLine(head.pid) == shellLine; ++i) {
        std::optional<ProcessInfo> newest;
        for (const ProcessInfo& c : ProcessTable::children(head.pid))
            if (c.group == head.group && runs(c) && (!newest || c.startTicks >= newest->startTicks))
                newest = c;
        if (!newest)
            break;
        head = *newest;
    }
    return head.pid;
}

// The first started member of the shell's foreground group `group` that
// runs an agent: a pipeline that feeds one (`tail -f log | claude`) goes by
// the agent rather than by its first program. Reads the shell's own tree.
std::optional<std::string> agentIn(const ProcessInfo& shell, int32_t group) {
    std::optional<std::uint64_t> firstStart;
    std::optional<std::string> agent;
    for (const ProcessInfo& p : ProcessTable::sampleTrees({shell.pid})) {
        if (p.group != group || p.session != shell.session || !runs(p) || (firstStart && p.startTicks >= *firstStart))
            continue;
        if (auto shown = named(p.pid); isAgent(shown)) {
            firstStart = p.startTicks;
            agent = std::move(shown);
        }
    }
    return agent;
}

} // namespace

std::optional<std::string> of(pid_t shellPid) {
    if (shellPid <= 0)
        return std::nullopt;
    const auto shell = ProcessTable::process(static_cast<int32_t>(shellPid));
    if (!shell)
        return std::nullopt;
    // Without a terminal there is no foreground to ask about: the shell's
    // newest child is the best guess.
    if (shell->terminalGroup < 0) {
        const auto child = ProcessTable::newestChild(shell->pid);
        return child ? named(*child) : std::nullopt;
    }
    // At its prompt, or busy with its own subshells (startup files, prompt
    // hooks, command substitutions), the shell itself holds the terminal.
    if (shell->terminalGroup == 0 || shell->terminalGroup == shell->group)
        return std::nullopt;
    const auto head = groupHead(shell->terminalGroup, shell->session);
    if (!head)
        return std::nullopt;
    auto shown = named(pastSubshells(*head, ProcessTable::commandLine(shell->pid)));
    if (isAgent(shown))
        return shown;
    if (auto agent = agentIn(*shell, shell->terminalGroup))
        return agent;
    return shown;
}

std::string launchedProgram(std::string_view commandLine) {
    static constexpr std::string_view kRunners[] = {"node", "nodejs", "bun", "python", "python3"};
    const auto baseName = [](std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    };
    const std::size_t start = commandLine.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::string(commandLine);
    std::string_view rest = commandLine.substr(start);
    const std::size_t end = rest.find(' ');
    if (end == std::string_view::npos)
        return std::string(commandLine);
    const std::string_view runner = baseName(rest.substr(0, end));
    if (std::find(std::begin(kRunners), std::end(kRunners), runner) == std::end(kRunners))
        return std::string(commandLine);
    rest.remove_prefix(end);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view script = rest.substr(0, rest.find(' '));
    if (script.empty() || script.front() == '-')
        return std::string(commandLine);
    std::string_view name = baseName(script);
    for (std::string_view ext : {".js", ".mjs", ".cjs", ".py"})
        if (name.size() > ext.size() && name.ends_with(ext)) {
            name.remove_suffix(ext.size());
            break;
        }
    const std::string program(name);
    if (!isAgent(program))
        return std::string(commandLine);
    return program + std::string(rest.substr(script.size()));
}

std::string shellWord(std::string_view word) {
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return plainByte(static_cast<unsigned char>(c)); }))
        return std::string(word);
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string spelled(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (i == 0)
            word = word.substr(word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1);
        if (i > 0)
            line += ' ';
        line += shellWord(word);
    }
    return line;
}

std::optional<std::string> shorten(std::string_view commandLine, std::size_t longest) {
    std::string flat(text::trimWhitespace(commandLine));
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::vector<std::string_view> words;
    std::string_view rest(flat);
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!word.empty())
            words.push_back(word);
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    if (words.empty())
        return std::nullopt;
    if (const auto slash = words[0].rfind('/'); slash != std::string_view::npos)
        words[0] = words[0].substr(slash + 1);
    std::string joined;
    for (std::string_view w : words) {
        if (!joined.empty())
            joined += ' ';
        joined += w;
    }
    if (text::clusterCount(joined, longest) <= longest)
        return joined;
    return std::string(text::clusterPrefix(joined, longest - 1)) + "\u2026";
}

bool isAgent(const std::optional<std::string>& commandLine) {
    if (!commandLine)
        return false;
    const std::string_view first = std::string_view(*commandLine).substr(0, commandLine->find(' '));
    return text::asciiLower(first) == "aider" || AgentKinds::forCommand(first).has_value();
}

} // namespace zorvik::ForegroundCommand
