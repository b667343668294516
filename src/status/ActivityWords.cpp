// Word rules of activity labels: the "ing" form, participles of a
// description's leading verb, and fitting a label into its limit.

#include "status/ActivityWords.h"

#include "status/ActivityLabel.h"
#include "text/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zorvik {

namespace ActivityWords {

const std::unordered_set<std::string_view>& verbs() {
    static const std::unordered_set<std::string_view> words{
        "add", "adjust", "amend", "apply", "archive", "audit", "back", "benchmark", "bootstrap",
        "build", "bump", "bundle", "capture", "check", "clean", "clear", "clone", "close", "collect",
        "commit", "compare", "compile", "confirm", "connect", "convert", "copy", "correct", "count",
        "cover", "crop", "cut", "debug", "delete", "deploy", "describe", "diagnose", "diff", "disable",
        "document", "download", "drop", "dump", "edit", "enable", "ensure", "exercise", "expose",
        "explain", "extract", "fetch", "filter", "find", "fix", "force", "format", "gate", "generate",
        "get", "grep", "guard", "handle", "harden", "hook", "hunt", "implement", "improve", "insert",
        "inspect", "install", "introduce", "keep", "kill", "land", "launch", "lint", "list", "load",
        "locate", "log", "look", "make", "measure", "merge", "migrate", "mine", "move", "name",
        "notarize", "note", "open", "package", "parse", "patch", "point", "position", "print", "probe",
        "profile", "prove", "prune", "publish", "pull", "purge", "push", "query", "quit", "read",
        "rebase", "rebuild", "recheck", "record", "reduce", "refactor", "refresh", "register",
        "relaunch", "reload", "remove", "rename", "render", "reorder", "replace", "rewrite",
        "reproduce", "reset", "resolve", "restart", "restore", "revert", "review", "run", "sample",
        "save", "scaffold", "scan", "scope", "search", "seed", "send", "serve", "set", "shorten",
        "show", "sign", "silence", "simplify", "skip", "sort", "split", "stage", "start", "stop",
        "strip", "stub", "summarise", "summarize", "swap", "sync", "tag", "teach", "test", "tidy",
        "time", "touch", "trace", "trim", "tweak", "typecheck", "unify", "update", "upload",
        "validate", "verify", "wait", "walk", "watch", "widen", "wipe", "wire", "wrap", "write",
    };
    return words;
}

const std::unordered_set<std::string_view>& doubling() {
    static const std::unordered_set<std::string_view> words{
        "begin", "commit", "crop", "cut", "debug", "drop", "fit", "forget", "format", "get", "grep",
        "hit", "jam", "log", "map", "occur", "omit", "permit", "plan", "put", "quit", "refer",
        "regret", "reset", "run", "scan", "screenshot", "set", "ship", "skip", "split", "spin", "stop",
        "strip", "stub", "submit", "swap", "tag", "transmit", "trim", "wrap",
    };
    return words;
}

const std::unordered_set<std::string_view>& nounish() {
    static const std::unordered_set<std::string_view> words{
        "build", "check", "count", "output", "progress", "result", "results", "run", "status", "test",
        "tests", "time",
    };
    return words;
}

const std::array<std::string_view, 17>& qualifiers() {
    static const std::array<std::string_view, 17> list{
        " in background", " from ", " across ", " with ", " after ", " before ", " using ", " via ",
        " into ", " onto ", " against ", " and ", " for ", " in ", " to ", " on ", " at ",
    };
    return list;
}

const std::array<std::string_view, 11>& labelKeys() {
    static const std::array<std::string_view, 11> keys{
        "file_path", "path", "notebook_path", "pattern", "glob", "url", "query", "name", "skill",
        "command", "description",
    };
    return keys;
}

} // namespace ActivityWords

namespace {

bool isVerb(std::string_view lowered) { return ActivityWords::verbs().count(lowered) != 0; }

// Lower-cases the first code point only ("Running" -> "running").
std::string lowerFirst(std::string_view s) {
    if (s.empty()) return {};
    std::size_t pos = 0;
    text::decodeAt(s, pos);
    return text::lowercased(s.substr(0, pos)) + std::string(s.substr(pos));
}

// Trims characters that are neither letters nor digits from both ends, so
// "status." still reads as "status".
std::string trimNonAlphanumeric(std::string_view s) {
    std::size_t begin = 0, end = 0, pos = 0;
    bool seen = false;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::decodeAt(s, pos);
        if (!text::isLetterOrDigit(cp)) continue;
        if (!seen) begin = start;
        seen = true;
        end = pos;
    }
    return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Counting stops just past the limit, so a huge description costs no more
// than a short one here.
bool fits(std::string_view s, std::size_t limit) { return text::clusterCount(s, limit) <= limit; }

} // namespace

std::string ActivityLabel::ing(std::string_view word) {
    std::string w = text::lowercased(word);
    std::string out;
    if (w.ends_with("ing")) {
        out = w;
    } else if (ActivityWords::doubling().count(w)) {
        out = w + w.back() + "ing";
    } else if (w.ends_with("ie")) {
        out = w.substr(0, w.size() - 2) + "ying";
    } else if (w.ends_with("ee") || w.ends_with("oe") || w.ends_with("ye") || !w.ends_with("e")) {
        out = w + "ing";
    } else {
        out = w.substr(0, w.size() - 1) + "ing";
    }
    return text::capitalizedFirst(out);
}

std::string ActivityLabel::participled(std::string_view input) {
    std::vector<std::string> words = text::blankWords(input);
    if (words.empty()) return std::string(input);
    const std::string head = text::lowercased(words[0]);
    const auto dash = head.rfind('-');

    if (isVerb(head) || dash == std::string::npos) {
        if (!isVerb(head)) return std::string(input);
        if (words.size() == 2 &&
            ActivityWords::nounish().count(trimNonAlphanumeric(text::lowercased(words[1]))))
            return std::string(input);
        words[0] = ing(head);
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (text::lowercased(words[i]) != "and") continue;
            if (i + 1 < words.size()) {
                const std::string next = text::lowercased(words[i + 1]);
                if (isVerb(next)) words[i + 1] = lowerFirst(ing(next));
            }
            break;
        }
        return text::join(words);
    }

    const std::string part = head.substr(dash + 1);
    if (!isVerb(part)) return std::string(input);
    words[0] = text::capitalizedFirst(head.substr(0, dash + 1) + text::lowercased(ing(part)));
    return text::join(words);
}

std::string ActivityLabel::shorten(std::string_view input, std::size_t limit) {
    std::string current = text::collapse(input);
    if (fits(current, limit)) return current;

    if (current.ends_with(")")) {
        const auto open = current.rfind(" (");
        if (open != std::string::npos) {
            std::string before = current.substr(0, open);
            if (text::blankWords(before).size() >= 2) current = std::move(before);
        }
    }
    if (fits(current, limit)) return current;

    for (std::string_view qualifier : ActivityWords::qualifiers()) {
        const auto at = text::rfindIgnoringCase(current, qualifier);
        if (at == std::string_view::npos) continue;
        std::string before = current.substr(0, at);
        if (text::blankWords(before).size() <= 2) continue;
        current = std::move(before);
        if (fits(current, limit)) return current;
    }

    // Keep the longest run of leading words that leaves room for the
    // ellipsis, but never fewer than two: the first words stay whole.
    std::vector<std::string> words = text::blankWords(current);
    if (words.size() > 2) {
        std::string joined;
        std::size_t keep = 0;
        for (; keep < words.size(); ++keep) {
            std::string next = keep ? joined + " " + words[keep] : words[keep];
            if (text::clusterCount(next, limit) + 1 > limit) break;
            joined = std::move(next);
        }
        words.resize(std::max<std::size_t>(2, keep));
    }
    return text::join(words) + std::string(text::kEllipsis);
}

std::string ActivityLabel::present(std::string_view description) {
    return shorten(participled(text::collapse(description)), kLimit);
}

} // namespace zorvik
