/*
 * Turns an agent's tool call into a short line saying what it is doing. The Call constructor first
 * copies the few arguments a label can use out of the JSON input, leaving out those that are too
 * long. label() then tries three sources in order: the call's own description for certain tools,
 * the quoted command or question, and wording derived from the tool name and its arguments. Each
 * source that has nothing usable passes on to the next, so a missing or blank argument leads to
 * more general wording.
 */
#include "status/ActivityLabel.h"

#include "platform/JsonField.h"
#include "status/ActivityWords.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <vector>

namespace zorvik {

namespace {

using Args = std::map<std::string, std::string>;

bool shortEnough(const std::string& s) {
    return text::clusterCount(s, ActivityLabel::kArgumentLimit) <= ActivityLabel::kArgumentLimit;
}

// Cuts a quoted text plainly, even inside a word, to fit the limit.
std::optional<std::string> quoted(std::string s) {
    // An empty text counts as no quote, so label() goes on to the derived wording.
    if (s.empty()) return std::nullopt;
    if (text::clusterCount(s, ActivityLabel::kLimit) <= ActivityLabel::kLimit) return s;
    // One cluster fewer than the limit is kept to make room for the ellipsis.
    return std::string(text::clusterPrefix(s, ActivityLabel::kLimit - 1)) + std::string(text::kEllipsis);
}

// The agent's own words: a command's first line or the question it asks.
std::optional<std::string> verbatim(const ActivityLabel::Call& call) {
    if (call.tool == "Bash") {
        const auto it = call.arguments.find("command");
        if (it == call.arguments.end()) return std::nullopt;
        std::string_view rest = it->second;
        // Blank lines are passed over, so a command that opens with a line break is labelled by
        // its first line with text. In a CR LF pair the CR ends the line, and the LF then counts
        // as one more blank line.
        while (!rest.empty()) {
            // Any line break ends a line, as the text rules elsewhere count them.
            std::size_t pos = 0, lineEnd = rest.size(), next = rest.size();
            // Decodes whole code points because some of the breaks, such as U+2028, take several
            // bytes in UTF-8. Without a break, lineEnd and next both stay at the end of the text,
            // which makes this the last round.
            while (pos < rest.size()) {
                const std::size_t start = pos;
                const char32_t cp = text::decodeAt(rest, pos);
                if (cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 ||
                    cp == 0x2028 || cp == 0x2029) {
                    lineEnd = start;
                    next = pos;
                    break;
                }
            }
            const std::string_view line = rest.substr(0, lineEnd);
            if (!text::trimWhitespace(line).empty()) return quoted(text::collapse(line));
            rest = rest.substr(next);
        }
        return std::nullopt;
    }
    if (call.tool == "AskUserQuestion") {
        const auto it = call.arguments.find("question");
        if (it == call.arguments.end()) return std::nullopt;
        return quoted(text::collapse(it->second));
    }
    return std::nullopt;
}

// The first of `keys` whose value is not blank, trimmed.
std::optional<std::string> firstArgument(const Args& args, std::initializer_list<std::string_view> keys) {
    // The order of the keys is their priority, and a blank value gives way to the next key.
    for (std::string_view key : keys) {
        const auto it = args.find(std::string(key));
        if (it == args.end()) continue;
        const std::string_view v = text::trimWhitespace(it->second);
        if (!v.empty()) return std::string(v);
    }
    return std::nullopt;
}

// Trailing slashes go first, so "/src/app/" gives "app" and not an empty name. The size check
// keeps one character, which lets "///" end as "/".
std::string fileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Up to three words of two or more letters, digits, "_" or "-", so a regex
// or a query reads as words.
std::string readable(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    // Counts decoded code points, not bytes, so a single accented letter is still too short to be
    // a word.
    std::size_t clusters = 0;
    auto flush = [&] {
        if (clusters >= 2) words.push_back(word);
        word.clear();
        clusters = 0;
    };
    std::size_t pos = 0;
    // For "foo(bar|x)" the words are foo and bar; x is dropped because it has only one letter.
    while (pos < s.size() && words.size() < 3) {
        const std::size_t start = pos;
        const char32_t cp = text::decodeAt(s, pos);
        if (text::isLetterOrDigit(cp) || cp == '_' || cp == '-') {
            word.append(s.substr(start, pos - start));
            ++clusters;
        } else {
            flush();
        }
    }
    // A word that runs to the end of the text has no separator behind it to flush it.
    if (words.size() < 3) flush();
    // When nothing is long enough, as in "x|y", the text is returned as it came.
    if (words.empty()) return std::string(s);
    if (words.size() > 3) words.resize(3);
    return text::join(words);
}

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// The host of a URL, without a leading "www."; absent when the text is not
// a URL with an authority.
std::optional<std::string> hostOf(std::string_view url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, and a host with
    // non-ASCII letters would be refused as if it held control characters.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    std::size_t at = 0;
    const auto colon = url.find(':');
    // The scheme is optional: "//host/path" passes with at still 0, while "host/path" fails the
    // "//" test below.
    if (colon != std::string_view::npos && colon > 0) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i) scheme = scheme && isSchemeChar(url[i], i == 0);
        if (scheme) at = colon + 1;
    }
    if (url.substr(at, 2) != "//") return std::nullopt;
    at += 2;
    std::string_view authority = url.substr(at);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto userEnd = authority.rfind('@'); userEnd != std::string_view::npos)
        authority.remove_prefix(userEnd + 1);
    std::string_view host;
    // An IPv6 address has colons of its own, so it is taken up to its bracket: "[::1]:8080" gives
    // "[::1]".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    std::string h(host);
    if (h.size() >= 4 && text::lowercased(h.substr(0, 4)) == "www.") h.erase(0, 4);
    return h;
}

// "list_issues" -> "list issues"; "NotebookRead" -> "Notebook Read".
std::string spaced(std::string_view name) {
    std::string underscored(name);
    for (char& c : underscored)
        if (c == '_') c = ' ';
    // A name that had underscores is already split into words, so its capitals are left alone.
    if (underscored.find(' ') != std::string::npos) return underscored;
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < underscored.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::decodeAt(underscored, pos);
        if (!first && text::isUppercase(cp)) out.push_back(' ');
        out.append(underscored, start, pos - start);
        first = false;
    }
    return out;
}

// Keeps the last non-empty piece between double underscores: "mcp__tracker__list_issues" gives
// "list_issues", which is then spaced and presented.
std::optional<std::string> mcpLabel(std::string_view name) {
    std::string_view last;
    std::size_t pos = 0;
    // pos may equal the size when the name ends in "__"; that round finds an empty piece and keeps
    // the earlier one.
    while (pos <= name.size()) {
        const auto sep = name.find("__", pos);
        const std::size_t end = sep == std::string_view::npos ? name.size() : sep;
        if (end > pos) last = name.substr(pos, end - pos);
        if (sep == std::string_view::npos) break;
        pos = sep + 2;
    }
    if (last.empty()) return std::nullopt;
    return ActivityLabel::present(spaced(last));
}

// Matches exact tool names first, then the "mcp__" prefix, then falls back to the spaced tool
// name. A general phrase such as "Searching the code" also covers an argument the constructor left
// out for its length. The wording may exceed the limit here, since label() shortens it.
std::optional<std::string> derive(const ActivityLabel::Call& call) {
    const std::string& tool = call.tool;
    const Args& args = call.arguments;
    // Both returns build a std::string, because a lambda's return type is deduced and has to be
    // the same on each path.
    auto withPath = [&](const char* verb, const char* fallback) {
        if (auto p = firstArgument(args, {"file_path", "path", "notebook_path"}))
            return std::string(verb) + " " + fileName(*p);
        return std::string(fallback);
    };

    if (tool == "Read") return withPath("Reading", "Reading a file");
    if (tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit")
        return withPath("Editing", "Editing a file");
    if (tool == "Write") return withPath("Writing", "Writing a file");
    if (tool == "Grep") {
        if (auto p = firstArgument(args, {"pattern"})) return "Searching for " + readable(*p);
        return std::string("Searching the code");
    }
    if (tool == "Glob") {
        if (auto p = firstArgument(args, {"pattern"})) return "Looking for " + *p;
        return std::string("Looking for files");
    }
    if (tool == "WebFetch") {
        // A URL without a recognisable host ends at the general phrase too.
        if (auto u = firstArgument(args, {"url"}))
            if (auto host = hostOf(*u)) return "Reading " + *host;
        return std::string("Fetching a page");
    }
    if (tool == "WebSearch") {
        if (auto q = firstArgument(args, {"query"})) return "Searching the web for " + readable(*q);
        return std::string("Searching the web");
    }
    if (tool == "TodoWrite") return std::string("Updating the plan");
    if (tool == "ExitPlanMode") return std::string("Presenting a plan");
    if (tool == "EnterPlanMode") return std::string("Working out a plan");
    if (tool == "AskUserQuestion") return std::string("Asking you something");
    if (tool == "EnterWorktree") {
        if (auto n = firstArgument(args, {"name"})) return "Opening worktree " + *n;
        return std::string("Opening a worktree");
    }
    if (tool == "ExitWorktree") return std::string("Closing the worktree");
    if (tool == "ToolSearch") return std::string("Loading tools");
    if (tool == "KillShell") return std::string("Stopping a command");
    if (tool == "Skill") {
        if (auto s = firstArgument(args, {"skill"})) return "Running the " + *s + " skill";
        return std::string("Running a skill");
    }
    if (tool == "Artifact") return std::string("Publishing an artifact");
    if (tool == "SendMessage") return std::string("Messaging an agent");
    // Has to come before the last line, which would keep the "mcp" and server pieces in the label.
    if (tool.rfind("mcp__", 0) == 0) return mcpLabel(tool);
    return ActivityLabel::present(spaced(tool));
}

} // namespace

ActivityLabel::Call::Call(std::string toolName, const nlohmann::json& input) : tool(std::move(toolName)) {
    for (std::string_view key : ActivityWords::kLabelKeys) {
        const std::string* value = JsonField::string(input, key);
        // Too long a value is dropped whole, not cut, so no label is built from half a path or
        // pattern.
        if (value && shortEnough(*value)) arguments.emplace(std::string(key), *value);
    }
    // Questions may come as a list of objects; the first one's text replaces a top-level
    // "question". The empty check is needed because front() on an empty array is undefined.
    if (const auto* q = JsonField::array(input, "questions"); q && !q->empty()) {
        const std::string* text = JsonField::string(q->front(), "question");
        if (text && shortEnough(*text)) arguments["question"] = *text;
    }
    // Kept apart from the arguments and without the length check, as label() passes it through
    // present().
    if (const std::string* d = JsonField::string(input, "description")) description = *d;
}

std::optional<std::string> ActivityLabel::label(const Call& call) {
    // Descriptions count only for these four tools; for others, and when blank, the label comes
    // from the steps below.
    if (call.description) {
        const std::string_view trimmed = text::trimWhitespace(*call.description);
        if (!trimmed.empty() && (call.tool == "Bash" || call.tool == "Task" || call.tool == "Agent" ||
                                 call.tool == "BashOutput"))
            return present(trimmed);
    }
    // Quoted text is already cut to kLimit by quoted(), so only the derived wording goes through
    // shorten().
    if (auto words = verbatim(call)) return words;
    if (auto derived = derive(call)) return shorten(*derived, kLimit);
    return std::nullopt;
}

} // namespace zorvik
