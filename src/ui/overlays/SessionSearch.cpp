#include "ui/overlays/SessionSearch.h"

#include "models/Session.h"
#include "terminal/SessionTerminal.h"
#include "platform/parallel/ParallelWork.h"
#include "ui/overlays/QueryText.h"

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
                hit.snippet = snippet(line);
        }
        return true;
    });
    return hit;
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

QString snippet(std::string_view line) {
    const QString text = QueryText::trimmed(QString::fromUtf8(line.data(), qsizetype(line.size())));
    qsizetype end = 0;
    for (int n = 0; n < snippetLength && end < text.size(); ++n)
        end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2 : 1;
    return text.left(end);
}

} // namespace zorvik::SessionSearch
