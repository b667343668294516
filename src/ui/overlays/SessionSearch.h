#pragma once

#include "terminalview/TextMatcher.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class Session;

// One session whose output holds the query.
struct SearchHit {
    Session* session = nullptr;
    // Lines of its text that contain the query.
    int count = 0;
    // The first of them around its first match, trimmed of spaces and tabs,
    // at most 120 characters (see `snippet`).
    QString snippet;
    // Where the match stands in the snippet, in UTF-16 units, so a row too
    // narrow for the whole snippet can keep the match in view.
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
};

// Search across sessions: which sessions' terminal text (the buffer on
// show, scrollback included) holds the query, busiest first. Each session's
// lines are read in place, never copied out as a whole; ASCII lines are
// matched byte-wise, others after Unicode lower-casing, so "ÉCOLE" finds
// "école". Called on the main thread; sessions are read by a few helper
// threads while it waits, so no terminal changes under them.
namespace SessionSearch {

inline constexpr int minQueryLength = 2;
inline constexpr int snippetLength = 120;

// The query as a line-by-line search uses it.
class Matcher {
public:
    explicit Matcher(const QString& query);
    // The trimmed query is long enough to search with.
    bool usable() const { return usable_; }
    bool matches(std::string_view line) const { return text_.contains(line); }
    // Calls `found` with the byte offset and length of the line's first
    // match, when it has one.
    template <class Found>
    void firstMatch(std::string_view line, Found found) const {
        text_.forEachMatch(line, [&](std::size_t offset, std::size_t length) {
            found(offset, length);
            return false;
        });
    }

private:
    TextMatcher text_;
    bool usable_ = false;
};

// The hits over `sessions` (sidebar order), most matching lines first, ties
// in that order; none for a query shorter than two characters.
std::vector<SearchHit> search(const std::vector<Session*>& sessions, const QString& query);

// The line above the list: "Type at least 2 characters", "No matches", or
// nothing.
QString message(const QString& query, bool anyHit);

// A line as a snippet that shows its match: the line trimmed of blanks;
// when longer than 120 characters, the 120 around the match (`length`
// bytes at byte `offset`), as much on either side as the line has, with
// "…" where the line goes on. Never cut inside a character.
QString snippet(std::string_view line, std::size_t offset, std::size_t length);

// The snippet with where its match stands in it (UTF-16 units).
struct Snippet {
    QString text;
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
};
Snippet snippetAround(std::string_view line, std::size_t offset, std::size_t length);

} // namespace SessionSearch
} // namespace zorvik
