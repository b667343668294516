#include "ui/overlays/SessionSearch.h"

#include "models/Session.h"
#include "terminal/SessionTerminal.h"
#include "platform/parallel/ParallelWork.h"
#include "ui/overlays/QueryText.h"
#include "text/Text.h"

#include <algorithm>
#include <atomic>

namespace zorvik::SessionSearch {
Matcher::Matcher(const QString& query) : text_(QueryText::trimmed(query)) {
    usable_ = QueryText::trimmed(query).size() >= minQueryLength;
}

namespace {

// How many pieces share one search, each on a thread of its own at most:
// sessions are searched whole, each by one piece, and a piece costs little
// next to a session of text.
unsigned searchThreads(std::size_t sessions) {
    return static_cast<unsigned>(std::min<std::size_t>({sessions, ParallelWork::usableCores(), 8}));
}

SearchHit searchOne(Session* s, const Matcher& matcher) {
    SearchHit hit{s, 0, {}};
    s->terminal().forEachBufferLine([&](std::string_view line) {
        if (matcher.matches(line)) {
            if (hit.count++ == 0)
                matcher.firstMatch(line, [&](std::size_t offset, std::size_t length) {
                    Snippet shown = snippetAround(line, offset, length);
                    hit.snippet = std::move(shown.text);
                    hit.matchStart = shown.matchStart;
                    hit.matchLength = shown.matchLength;
                });
        }
        return true;
    });
    return hit;
}

// A piece of a line as characters.
std::u32string characters(std::string_view utf8) {
    const QList<uint> wide = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUcs4();
    return std::u32string(wide.begin(), wide.end());
}

} // namespace

std::vector<SearchHit> search(const std::vector<Session*>& sessions, const QString& query) {
    const Matcher matcher(query);
    std::vector<SearchHit> hits;
    if (!matcher.usable())
        return hits;
    // Terminals change only on the main thread, which waits here for the
    // helpers, so they read still text. Each piece takes the next session
    // not yet taken, with a matcher of its own.
    std::vector<SearchHit> found(sessions.size());
    std::atomic<std::size_t> next{0};
    ParallelWork::run(searchThreads(sessions.size()), [&](std::size_t) {
        const Matcher own = matcher;
        for (std::size_t i = next++; i < sessions.size(); i = next++)
            found[i] = searchOne(sessions[i], own);
    });
    for (SearchHit& hit : found)
        if (hit.count > 0)
            hits.push_back(std::move(hit));
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.count > b.count; });
    return hits;
}

QString message(const QString& query, bool anyHit) {
    if (QueryText::trimmed(query).size() < minQueryLength)
        return "Type at least 2 characters";
    return anyHit ? QString() : QString("No matches");
}

QString snippet(std::string_view line, std::size_t offset, std::size_t length) {
    return snippetAround(line, offset, length).text;
}

Snippet snippetAround(std::string_view line, std::size_t offset, std::size_t length) {
    offset = std::min(offset, line.size());
    length = std::min(length, line.size() - offset);
    std::u32string before = characters(line.substr(0, offset));
    const std::u32string match = characters(line.substr(offset, length));
    std::u32string after = characters(line.substr(offset + length));
    // The query is trimmed, so blanks at the line's ends lie outside it.
    const auto blank = [](char32_t c) { return text::isBlankCharacter(c); };
    before.erase(before.begin(), std::find_if_not(before.begin(), before.end(), blank));
    after.erase(std::find_if_not(after.rbegin(), after.rend(), blank).base(), after.end());
    const auto out = [](const std::u32string& text) {
        return QString::fromUcs4(text.data(), qsizetype(text.size()));
    };
    // The parts in order, the match's place counted as they are joined.
    const auto joined = [&](const std::u32string& left, const std::u32string& shownMatch,
                            const std::u32string& right) {
        Snippet s;
        s.text = out(left);
        s.matchStart = s.text.size();
        const QString m = out(shownMatch);
        s.matchLength = m.size();
        s.text += m + out(right);
        return s;
    };
    const std::size_t most = snippetLength;
    if (before.size() + match.size() + after.size() <= most)
        return joined(before, match, after);
    const std::u32string ellipsis = U"\u2026";
    if (match.size() >= most)
        return joined({}, match.substr(0, most - 1), ellipsis);
    // Half the room on each side; what one side lacks the other takes.
    const std::size_t room = most - match.size();
    std::size_t right = std::min(after.size(), room - std::min(before.size(), room / 2));
    const std::size_t left = std::min(before.size(), room - right);
    right = std::min(after.size(), room - left);
    std::u32string shownBefore, shownAfter;
    if (left < before.size())
        shownBefore = left > 0 ? ellipsis + before.substr(before.size() - left + 1) : std::u32string();
    else
        shownBefore = before;
    if (right < after.size())
        shownAfter = right > 0 ? after.substr(0, right - 1) + ellipsis : std::u32string();
    else
        shownAfter = after;
    return joined(shownBefore, match, shownAfter);
}

} // namespace zorvik::SessionSearch
