/*
 * Cuts TOML text into statements with byte offsets and uses them to read a value, flip a boolean
 * or replace the trust entries of hooks, leaving the rest of the text byte for byte where it can.
 * The statements follow one another without gaps, so joining their lines gives the text back.
 * Reading and flipping share one lookup that returns the span of a value, while replacing trust
 * walks the statements and copies the lines it keeps. Nothing is edited in place: results are new
 * strings, and offsets hold only for the text that was scanned.
 */
#include "status/integrations/CodexConfigToml.h"

namespace zorvik::CodexConfigToml {

namespace {

// Holds a view of the text and one position that the parsing methods move forward, so the text
// must outlive the scanner. The statements it returns own their paths and refer to the text by
// offset.
class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    std::vector<Statement> run() {
        std::vector<Statement> out;
        // The path of the table in force, put before the path of the keys that follow. After
        // [a.b], the line c.d = 1 gets the path a, b, c, d.
        std::vector<std::string> table;
        while (pos_ < t_.size()) {
            Statement st;
            st.begin = pos_;
            skipSpaces();
            // Comment lines are blank statements too; withTrust tells them from empty lines by
            // looking for '#'.
            if (atLineEnd() || peek() == '#') {
                st.kind = Statement::Kind::blank;
            } else if (peek() == '[') {
                const bool array = peek(1) == '[';
                pos_ += array ? 2 : 1;
                auto keys = keyPath();
                skipSpaces();
                bool ok = keys && take(']') && (!array || take(']'));
                if (ok) {
                    skipSpaces();
                    // Anything but a comment after the closing bracket makes the line no header,
                    // so it becomes "other" and the table in force does not change.
                    ok = atLineEnd() || peek() == '#';
                }
                if (ok) {
                    st.kind = array ? Statement::Kind::arrayTable : Statement::Kind::table;
                    st.path = *keys;
                    table = *keys;
                    // Keys inside an array of tables belong to one of its
                    // elements, never to a plain path.
                    if (array)
                        table.push_back("[]");
                } else {
                    st.kind = Statement::Kind::other;
                }
            } else if (auto keys = keyPath(); keys && (skipSpaces(), take('='))) {
                skipSpaces();
                st.kind = Statement::Kind::keyValue;
                st.path = table;
                st.path.insert(st.path.end(), keys->begin(), keys->end());
                st.valueBegin = pos_;
                // value() may cross several lines and stops on the last one, so the toNextLine()
                // below ends the statement after the whole value.
                st.valueEnd = value();
            } else {
                st.kind = Statement::Kind::other;
            }
            // Moving on to the next line whatever was parsed guarantees progress on malformed
            // lines as well.
            toNextLine();
            st.end = pos_;
            out.push_back(std::move(st));
        }
        return out;
    }

private:
    // Past the end this gives a null character, so looking ahead needs no bounds check by the
    // caller.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : '\0'; }
    bool atLineEnd() const { return pos_ >= t_.size() || peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
    bool take(char c) {
        // The position is tested as well because peek() gives the same null character at the end
        // as for a real one in the text.
        if (peek() != c || pos_ >= t_.size())
            return false;
        ++pos_;
        return true;
    }
    void skipSpaces() {
        while (peek() == ' ' || peek() == '\t')
            ++pos_;
    }
    void toNextLine() {
        const auto nl = t_.find('\n', pos_);
        pos_ = nl == std::string_view::npos ? t_.size() : nl + 1;
    }

    // A dotted key: bare, "basic" or 'literal' parts with spaces around dots.
    std::optional<std::vector<std::string>> keyPath() {
        std::vector<std::string> keys;
        for (;;) {
            skipSpaces();
            std::string key;
            if (peek() == '"') {
                ++pos_;
                bool closed = false;
                // A quoted key can't span lines, so a line feed ends the search and the key is
                // rejected as unclosed.
                while (pos_ < t_.size() && peek() != '\n') {
                    const char c = t_[pos_++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\' && pos_ < t_.size()) {
                        const char e = t_[pos_++];
                        // The escapes n, t and r become control characters; for an escaped quote
                        // or backslash the character itself is taken. Paths are thus compared by
                        // content and not by spelling.
                        key += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                    } else {
                        key += c;
                    }
                }
                if (!closed)
                    return std::nullopt;
            } else if (peek() == '\'') {
                ++pos_;
                // Searching for the quote or a line feed, whichever is first, keeps an unclosed
                // literal key from finding its end on a later line. Backslashes have no meaning in
                // a literal.
                const auto close = t_.find_first_of("'\n", pos_);
                if (close == std::string_view::npos || t_[close] != '\'')
                    return std::nullopt;
                key = std::string(t_.substr(pos_, close - pos_));
                pos_ = close + 1;
            } else {
                while (pos_ < t_.size()) {
                    const char c = peek();
                    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-')
                        key += t_[pos_++];
                    else
                        break;
                }
                // A bare part needs at least one character, so "a..b" and a line starting with '='
                // are no keys. Quoted parts may be empty.
                if (key.empty())
                    return std::nullopt;
            }
            keys.push_back(std::move(key));
            // The spaces are skipped before looking for a dot, which also leaves the position at
            // the ']' or '=' the caller checks for.
            skipSpaces();
            if (!take('.'))
                return keys;
        }
    }

    // Skips a string starting at the quote; multi-line strings may span lines.
    void string() {
        const char q = peek();
        // Three quotes open a multi-line string. An empty "" followed by something else fails the
        // third test and is read below as an ordinary string.
        if (peek(1) == q && peek(2) == q) {
            pos_ += 3;
            while (pos_ < t_.size()) {
                // A backslash escapes in double quotes alone, so that an escaped quote doesn't
                // close the string; in single quotes it is plain text.
                if (q == '"' && peek() == '\\') {
                    pos_ += 2;
                    continue;
                }
                if (peek() == q && peek(1) == q && peek(2) == q) {
                    pos_ += 3;
                    // Up to two quotes may end the content itself.
                    for (int i = 0; i < 2 && peek() == q; ++i)
                        ++pos_;
                    return;
                }
                ++pos_;
            }
            return;
        }
        ++pos_;
        // Stopping before the line feed confines an unclosed string to its line, and the next line
        // is scanned as a statement of its own.
        while (pos_ < t_.size() && peek() != '\n') {
            if (q == '"' && peek() == '\\') {
                pos_ += 2;
                continue;
            }
            if (t_[pos_++] == q)
                return;
        }
    }

    // Skips a value (arrays and inline tables may span lines, comments
    // inside them included); returns where it ends on its last line, before
    // any comment or trailing space. Leaves pos_ on that line.
    std::size_t value() {
        int depth = 0;
        std::size_t end = pos_;
        while (pos_ < t_.size()) {
            const char c = peek();
            if (c == '"' || c == '\'') {
                // Strings are skipped whole, so a bracket, '#' or comma inside one neither changes
                // the depth nor ends the value.
                string();
                end = pos_;
                continue;
            }
            if (c == '#') {
                if (depth == 0)
                    return end;
                // Inside brackets a comment is passed over to its line's end, so a bracket written
                // in it isn't counted.
                toNextLine();
                continue;
            }
            if (c == '\n' || (c == '\r' && peek(1) == '\n')) {
                if (depth == 0)
                    return end;
                ++pos_;
                continue;
            }
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
            ++pos_;
            // The end moves past visible characters and not past blanks. For "true  # note" it
            // stays at 4 while the position reaches the '#', so the value is exactly "true".
            if (c != ' ' && c != '\t')
                end = pos_;
        }
        return end;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
};

bool startsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// In an inline table's text, the span of the value of `key`, when it is
// written there.
std::optional<std::pair<std::size_t, std::size_t>> inlineValue(std::string_view table, const std::string& key) {
    // Read the inline table as the body of a file: commas separate its keys.
    std::string body(table.substr(1));
    if (!body.empty() && body.back() == '}')
        body.pop_back();
    int depth = 0;
    char quote = 0;
    // Commas between the table's own keys become line feeds, one character for one, so offsets
    // don't shift. Commas in strings, nested arrays or nested tables stay.
    for (auto& c : body) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            c = '\n';
        }
    }
    // The offsets grow by one because the opening brace was cut off. In "{ enabled = false }" the
    // value spans 11 to 16 in the body and 12 to 17 in the table.
    for (const auto& st : Scanner(body).run())
        if (st.kind == Statement::Kind::keyValue && st.path == std::vector<std::string>{key})
            return std::pair{st.valueBegin + 1, st.valueEnd + 1};
    return std::nullopt;
}

struct Found {
    std::size_t begin, end;
};

// The first statement that sets the path wins. Besides an exact match it looks one level into an
// inline table: for plugins, zorvik@zorvik, enabled it accepts a statement for plugins,
// zorvik@zorvik whose value opens with a brace.
std::optional<Found> locate(std::string_view text, const std::vector<std::string>& path) {
    for (const auto& st : scan(text)) {
        if (st.kind != Statement::Kind::keyValue)
            continue;
        if (st.path == path)
            return Found{st.valueBegin, st.valueEnd};
        if (st.path.size() + 1 == path.size() && startsWith(path, st.path) && st.valueBegin < text.size() &&
            text[st.valueBegin] == '{') {
            const auto table = text.substr(st.valueBegin, st.valueEnd - st.valueBegin);
            if (const auto span = inlineValue(table, path.back()))
                return Found{st.valueBegin + span->first, st.valueBegin + span->second};
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<Statement> scan(std::string_view text) { return Scanner(text).run(); }

std::optional<std::string> valueAt(std::string_view text, const std::vector<std::string>& path) {
    const auto found = locate(text, path);
    if (!found)
        return std::nullopt;
    // This is the raw text of the value, so a string comes back with its quotes.
    return std::string(text.substr(found->begin, found->end - found->begin));
}

std::optional<std::string> switched(std::string_view text, const std::vector<std::string>& path, bool on) {
    const auto found = locate(text, path);
    // The value must be the exact opposite word. One already as wanted, or a quoted "false", gives
    // none and the caller has nothing to write.
    if (!found || text.substr(found->begin, found->end - found->begin) != (on ? "false" : "true"))
        return std::nullopt;
    std::string out(text);
    out.replace(found->begin, found->end - found->begin, on ? "true" : "false");
    return out;
}

bool safeToQuote(std::string_view s) {
    if (s.empty())
        return false;
    // The unsigned type matters: bytes of UTF-8 letters are 0x80 and above, and as negative chars
    // they would fall below 0x20 and be refused.
    for (unsigned char c : s)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string withTrust(std::string_view text, std::string_view keyPrefix, const std::vector<TrustEntry>& entries) {
    auto ours = [&](const std::vector<std::string>& path) {
        // At least three parts are required, so a plain [hooks.state] header stays; deeper tables
        // below a matching key match too. An empty prefix matches all hook keys.
        return path.size() >= 3 && path[0] == "hooks" && path[1] == "state" &&
               std::string_view(path[2]).substr(0, keyPrefix.size()) == keyPrefix;
    };
    std::string out;
    bool inOurTable = false;
    for (const auto& st : scan(text)) {
        const auto line = text.substr(st.begin, st.end - st.begin);
        bool drop = false;
        switch (st.kind) {
        case Statement::Kind::table:
        case Statement::Kind::arrayTable:
            // Each header decides anew, so the first one that isn't ours ends the dropping.
            inOurTable = ours(st.path);
            drop = inOurTable;
            break;
        case Statement::Kind::keyValue:
            // The second test catches entries written as dotted keys under another header, such as
            // "key".trusted_hash below [hooks.state].
            drop = inOurTable || ours(st.path);
            break;
        case Statement::Kind::blank:
            // A comment stays, even inside a table that goes: it may speak
            // of what follows.
            drop = inOurTable && line.find('#') == std::string_view::npos;
            break;
        case Statement::Kind::other:
            drop = inOurTable;
            break;
        }
        if (!drop)
            out += line;
    }
    // Trimming the end first keeps blank lines from piling up with repeated rewrites, since each
    // entry below starts with one. A text with nothing left stays empty, without a lone line feed.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    if (!out.empty())
        out += '\n';
    // The tables go at the end because keys after a header belong to it: placed earlier, they
    // would capture the user's own keys. Keys and hashes are written without escaping, so they
    // must satisfy safeToQuote beforehand.
    for (const auto& e : entries) {
        out += "\n[hooks.state.\"" + e.key + "\"]\ntrusted_hash = \"" + e.hash + "\"\n";
        if (!e.contentHash.empty())
            out += "trusted_content_hash = \"" + e.contentHash + "\"\n";
    }
    return out;
}

} // namespace zorvik::CodexConfigToml
