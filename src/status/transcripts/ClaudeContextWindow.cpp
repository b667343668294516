#include "status/transcripts/ClaudeContextWindow.h"

#include "status/transcripts/KnownWindows.h"
#include "text/Text.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace zorvik::ClaudeContextWindow {

namespace {

constexpr std::array<std::int64_t, 3> kTiers{200'000, 500'000, 1'000'000};

constexpr std::array<ModelWindow, 12> kKnown{{
    {"claude-fable-5", 1'000'000},
    {"claude-mythos-5", 1'000'000},
    {"claude-opus-5", 1'000'000},
    {"claude-opus-4-6", 1'000'000},
    {"claude-opus-4-7", 1'000'000},
    {"claude-opus-4-8", 1'000'000},
    {"claude-opus-4", 200'000},
    {"claude-sonnet-5", 1'000'000},
    {"claude-sonnet-4-6", 1'000'000},
    {"claude-sonnet-4", 200'000},
    {"claude-haiku", 200'000},
    {"claude-3", 200'000},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The three stated-window shapes, matched by hand rather than by a regex
// engine so an over-long model text cannot exhaust the stack:
//   "[" NUMBER \s* [mk] "]"
//   "(" NUMBER \s* [mk] [^)]* ")"
//   NUMBER \s* [mk] \s* "context"
// NUMBER is [0-9]+ optionally followed by "." [0-9]+. Each shape is
// deterministic after its start, so the first match is found by trying every
// start in order. Returns the number text and the unit letter.
struct Match {
    std::string_view number;
    char unit = 0;
};

std::optional<Match> matchAt(std::string_view s, std::size_t at, int shape) {
    std::size_t i = at;
    if (shape == 0 || shape == 1) {
        if (i >= s.size() || s[i] != (shape == 0 ? '[' : '(')) return std::nullopt;
        ++i;
    }
    const std::size_t numStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == numStart) return std::nullopt;
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    const std::string_view number = s.substr(numStart, i - numStart);
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size() || (text::asciiLower(s[i]) != 'm' && text::asciiLower(s[i]) != 'k')) return std::nullopt;
    const char unit = text::asciiLower(s[i]);
    ++i;
    switch (shape) {
    case 0:
        if (i >= s.size() || s[i] != ']') return std::nullopt;
        break;
    case 1:
        // [^)]* then ")" matches exactly when a ")" follows somewhere.
        if (const auto close = s.rfind(')'); close == std::string_view::npos || close < i) return std::nullopt;
        break;
    default:
        while (i < s.size() && isSpace(s[i])) ++i;
        if (text::findIgnoringCase(s.substr(i, 7), "context") != 0) return std::nullopt;
        break;
    }
    return Match{number, unit};
}

std::optional<Match> firstMatch(std::string_view s, int shape) {
    for (std::size_t at = 0; at < s.size(); ++at)
        if (auto m = matchAt(s, at, shape)) return m;
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> stated(std::string_view text) {
    for (int shape = 0; shape < 3; ++shape) {
        const auto m = firstMatch(text, shape);
        if (!m) continue;
        const double number = std::strtod(std::string(m->number).c_str(), nullptr);
        const double value = std::round(number * (m->unit == 'm' ? 1'000'000.0 : 1'000.0));
        if (value >= 100'000 && value <= 100'000'000) return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::int64_t> known(std::string_view id) {
    const std::string lowered = text::lowercased(id);
    if (const auto k = knownWindow(kKnown, lowered))
        return k->tokens;
    return std::nullopt;
}

std::int64_t contextWindow(std::string_view id, std::string_view name, std::int64_t used) {
    std::int64_t window = kTiers[0];
    if (auto w = stated(id))
        window = *w;
    else if (auto n = stated(name))
        window = *n;
    else if (auto k = known(id))
        window = *k;
    if (window >= used) return window;
    for (std::int64_t tier : kTiers)
        if (tier >= used) return tier;
    constexpr std::int64_t kMillion = 1'000'000;
    return (used / kMillion + (used % kMillion ? 1 : 0)) * kMillion;
}

} // namespace zorvik::ClaudeContextWindow
