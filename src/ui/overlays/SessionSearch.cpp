#include "ui/overlays/SessionSearch.h"

#include "models/Session.h"
#include "models/SessionTerminal.h"
#include "ui/overlays/QueryText.h"

#include <algorithm>

namespace zorvik::SessionSearch {
Matcher::Matcher(const QString& query) : text_(QueryText::trimmed(query)) {
    usable_ = QueryText::trimmed(query).size() >= minQueryLength;
}

std::vector<SearchHit> search(const std::vector<Session*>& sessions, const QString& query) {
    const Matcher matcher(query);
    std::vector<SearchHit> hits;
    if (!matcher.usable())
        return hits;
    for (Session* s : sessions) {
        SearchHit hit{s, 0, {}};
        s->terminalView().forEachBufferLine([&](std::string_view line) {
            if (matcher.matches(line)) {
                if (hit.count++ == 0)
                    hit.snippet = snippet(line);
            }
            return true;
        });
        if (hit.count > 0)
            hits.push_back(std::move(hit));
    }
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
