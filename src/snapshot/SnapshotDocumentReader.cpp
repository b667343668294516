// One-pass reading of a snapshot document with nlohmann's SAX interface.
#include "snapshot/SnapshotDocumentReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/parallel/ParallelWork.h"
#include "snapshot/PlainBytes.h"

#include "vt/Terminal.h"

namespace zorvik {

namespace {

using json = nlohmann::json;
using Snap = ScreenSnapshot;

class Reader final : public nlohmann::json_sax<json> {
public:
    Reader(SnapshotDocument& doc, size_t maxEvents, size_t maxLines)
        : doc_(doc), maxEvents_(maxEvents), maxLines_(maxLines) {}

    bool null() override { return scalar(json(nullptr), Kind::Other); }
    bool boolean(bool v) override { return scalar(json(v), Kind::Other); }
    bool number_integer(number_integer_t v) override { return integer(v); }
    bool number_unsigned(number_unsigned_t v) override {
        if (lines_ && v > uint64_t(INT64_MAX)) {
            count();
            failDecode(std::string(lineElementName()) + " is out of range");
        }
        return lines_ ? integer(int64_t(v)) : scalar(json(v), Kind::Other);
    }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v), Kind::Other); }
    bool string(string_t& v) override {
        if (lines_) {
            count();
            if (depth_ == 3 && runElement_ == 2) {
                if (v.empty()) failDecode("a run is empty");
                run_.content = std::move(v);
                ++runElement_;
                return true;
            }
            return lineValue(Kind::Other);
        }
        return scalar(json(std::move(v)), Kind::Other);
    }
    bool binary(binary_t&) override { failDecode("the screen snapshot holds binary data"); }

    bool start_object(std::size_t) override {
        if (lines_) {
            count();
            if (depth_ >= 3 && runElement_ > 2) return deeper();
            lineValue(Kind::Other);
            return deeper();
        }
        if (stack_.size() == 1) screenKey_ = key_;
        json* slot = place(json::object());
        stack_.push_back(slot);
        return true;
    }
    bool end_object() override {
        count();
        if (lines_) {
            --depth_;
            return true;
        }
        stack_.pop_back();
        return true;
    }
    bool key(string_t& k) override {
        count();
        if (lines_) return true;
        key_ = std::move(k);
        if (stack_.size() == 1) {
            screenKey_.clear();
            if (key_ == "styles") ++styleKeys_;
        }
        return true;
    }

    // How often the root object named its style table.
    size_t styleKeys() const { return styleKeys_; }
    bool start_array(std::size_t) override {
        if (lines_) {
            count();
            if (depth_ == 1) {
                line_ = Snap::Line{};
                lineElement_ = 0;
                return deeper();
            }
            if (depth_ == 2) {
                if (lineElement_ == 0) failDecode("a line's wrap code is not an integer");
                ++lineElement_;
                run_ = Snap::Run{};
                runElement_ = 0;
                return deeper();
            }
            if (depth_ == 3 && runElement_ <= 2) lineValue(Kind::Other);
            return deeper();
        }
        // A screen's lines: read into their records, leaving an empty array.
        if (stack_.size() == 2 && key_ == "l" && (screenKey_ == "normal" || screenKey_ == "alternate")) {
            count();
            place(json::array());
            lines_ = screenKey_ == "normal" ? &doc_.normalLines : &doc_.alternateLines;
            lines_->clear();
            depth_ = 1;
            return true;
        }
        json* slot = place(json::array());
        stack_.push_back(slot);
        return true;
    }
    bool end_array() override {
        if (!lines_) {
            count();
            stack_.pop_back();
            return true;
        }
        count();
        // No screen the engine supports holds more lines, or a line more runs.
        if (depth_ == 3) {
            if (runElement_ < 3) failDecode("a run has fewer than three elements");
            if (line_.runs.size() >= size_t(vt::Terminal::kMaxCols)) failDecode("a line holds too many runs");
            line_.runs.push_back(std::move(run_));
        } else if (depth_ == 2) {
            if (lineElement_ == 0) failDecode("a line has no wrap code");
            if (lines_->size() >= maxLines_)
                failDecode("a screen holds too many lines");
            lines_->push_back(line_);
        } else if (depth_ == 1) {
            lines_ = nullptr;
            return true;
        }
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        failDecode(std::string("The screen snapshot is not valid JSON: ") + ex.what());
    }

private:
    enum class Kind { Integer, Other };

    void count() {
        if (++events_ > maxEvents_) failDecode("the screen snapshot holds too many values");
    }
    bool deeper() {
        ++depth_;
        return true;
    }

    json* place(json&& v) {
        if (stack_.empty()) {
            doc_.root = std::move(v);
            return &doc_.root;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }

    bool scalar(json&& v, Kind kind) {
        if (lines_) {
            count();
            return lineValue(kind);
        }
        count();
        place(std::move(v));
        return true;
    }

    const char* lineElementName() const {
        if (depth_ == 2) return lineElement_ == 0 ? "a line's wrap code" : "a run";
        if (depth_ == 3) return runElement_ == 0 ? "a run's style" : runElement_ == 1 ? "a run's link" : "a run's content";
        return "a line";
    }

    // A value that is not an integer or a run's text, inside the lines.
    bool lineValue(Kind) {
        if (depth_ == 1) failDecode("a line is not an array");
        if (depth_ == 2) {
            if (lineElement_ == 0) failDecode("a line's wrap code is not an integer");
            failDecode("a run is not an array");
        }
        if (depth_ == 3) {
            if (runElement_ <= 2) failDecode(std::string(lineElementName()) + " is not an integer");
            ++runElement_;
        }
        return true;
    }

    bool integer(int64_t v) {
        if (!lines_) {
            count();
            place(json(v));
            return true;
        }
        count();
        if (depth_ == 2 && lineElement_ == 0) {
            if (v < 0 || v > 2) failDecode("a line's wrap code is " + std::to_string(v));
            line_.wrap = Snap::Line::Wrap(v);
            ++lineElement_;
            return true;
        }
        if (depth_ == 3) {
            switch (runElement_) {
            case 0: run_.style = v; break;
            case 1: run_.link = v; break;
            case 2:
                if (v < 1) failDecode("a run is empty");
                run_.content = v;
                break;
            default: break;
            }
            ++runElement_;
            return true;
        }
        if (depth_ > 3) return true;
        return lineValue(Kind::Integer);
    }

    SnapshotDocument& doc_;
    size_t maxEvents_;
    size_t maxLines_;
    size_t events_ = 0;
    std::vector<json*> stack_;
    std::string key_;
    std::string screenKey_;  // the root key of the object being read at depth 1
    size_t styleKeys_ = 0;

    Snap::Lines* lines_ = nullptr;
    int depth_ = 0;  // inside the lines: 1 the lines array, 2 a line, 3 a run, deeper ignored
    Snap::Line line_;
    size_t lineElement_ = 0;
    Snap::Run run_;
    size_t runElement_ = 0;
};

// An integer as this program writes them, at `p` (moved past it): an
// optional minus and up to 18 digits, no leading zero, not followed by
// more of a number. False for anything else.
[[gnu::always_inline]] inline bool quickInteger(const char*& p, const char* end, int64_t& out) {
    const bool negative = p != end && *p == '-';
    const char* const start = p + (negative ? 1 : 0);
    const char* const limit = end - start > 18 ? start + 18 : end;
    const char* q = start;
    uint64_t v = 0;
    while (q != limit && uint8_t(*q - '0') < 10) v = v * 10 + uint8_t(*q++ - '0');
    const auto digits = q - start;
    if (digits == 0 || (digits > 1 && *start == '0')) return false;
    if (q != end && (uint8_t(*q - '0') < 10 || *q == '.' || *q == 'e' || *q == 'E')) return false;
    out = negative ? -int64_t(v) : int64_t(v);
    p = q;
    return true;
}

// The lines as this program writes them: no spaces, integers that fit,
// runs of exactly three elements. Reads them straight from the text, many
// times faster than the general reader. Anything else, including every fault,
// makes it give up (none), and the general reader then reads the whole
// document and names the fault.
class QuickLines {
public:
    QuickLines(std::string_view text, size_t maxEvents, size_t maxLines)
        : p_(text.data()), end_(text.data() + text.size()), maxEvents_(maxEvents), maxLines_(maxLines) {}

    // Reads the lines array that starts at `at`; the position after it.
    std::optional<size_t> read(size_t at, Snap::Lines& lines) {
        const char* const begin = p_;
        p_ += at;
        if (!take('[')) return std::nullopt;
        ++events_;
        if (take(']')) return size_t(p_ - begin);
        for (;;) {
            if (lines.size() >= maxLines_) return std::nullopt;
            if (!line(lines)) return std::nullopt;
            if (events_ > maxEvents_) return std::nullopt;
            if (take(',')) continue;
            if (!take(']')) return std::nullopt;
            ++events_;
            return size_t(p_ - begin);
        }
    }

    // Reads lines separated by commas from `at` on: to `to` exactly (the
    // stretch ends there), or to the bracket that closes their array before
    // it (the array ends at that bracket's offset, which `closedAt` then
    // holds). False for anything else.
    bool readStretch(size_t at, size_t to, Snap::Lines& lines, std::optional<size_t>& closedAt) {
        const char* const begin = p_;
        p_ += at;
        for (;;) {
            if (lines.size() >= maxLines_) return false;
            if (!line(lines)) return false;
            if (events_ > maxEvents_ || size_t(p_ - begin) > to) return false;
            if (size_t(p_ - begin) == to) return true;
            if (p_ != end_ && *p_ == ']') {
                closedAt = size_t(p_ - begin);
                return true;
            }
            if (!take(',')) return false;
        }
    }

    size_t events() const { return events_; }

private:
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // A line, added to `out`.
    bool line(Snap::Lines& out) {
        if (end_ - p_ < 3 || p_[0] != '[' || p_[1] < '0' || p_[1] > '2') return false;
        out.startLine(Snap::Line::Wrap(p_[1] - '0'));
        p_ += 2;
        events_ += 3;
        size_t runs = 0;
        while (take(',')) {
            if (runs++ >= size_t(vt::Terminal::kMaxCols)) return false;
            if (!run(out)) return false;
            events_ += 5;
        }
        return take(']');
    }

    bool run(Snap::Lines& out) {
        int64_t style = 0, link = 0;
        if (!take('[') || !integer(style) || !take(',') || !integer(link) || !take(',')) return false;
        if (p_ != end_ && *p_ == '"') {
            if (!string(out, style, link)) return false;
        } else {
            int64_t count = 0;
            if (!integer(count) || count < 1) return false;
            out.addBlanks(style, link, count);
        }
        return take(']');
    }

    [[gnu::always_inline]] bool integer(int64_t& out) { return quickInteger(p_, end_, out); }

    // A run's text, added to `out`: plain printable ASCII is copied; a
    // string with escapes or other bytes goes through the JSON reader, which
    // checks its UTF-8. An empty one is refused.
    bool string(Snap::Lines& out, int64_t style, int64_t link) {
        const char* start = ++p_;
        // Eight bytes at a time up to the first that needs a look, which
        // the lowest flag finds.
        while (end_ - p_ >= 8) {
            uint64_t v;
            std::memcpy(&v, p_, 8);
            if (const uint64_t flags = snapshot_bytes::notPlain(v)) {
                p_ += std::countr_zero(flags) >> 3;
                break;
            }
            p_ += 8;
        }
        while (p_ != end_) {
            auto b = uint8_t(*p_);
            if (b == '"') {
                if (p_ == start) return false;
                out.addText(style, link, {start, size_t(p_ - start)}, true);
                ++p_;
                return true;
            }
            if (b < 0x20) return false;
            if (b == '\\' || b >= 0x7F) return complexString(start - 1, out, style, link);
            ++p_;
        }
        return false;
    }

    bool complexString(const char* open, Snap::Lines& out, int64_t style, int64_t link) {
        while (p_ < end_ && *p_ != '"') p_ += *p_ == '\\' ? 2 : 1;
        if (p_ >= end_) return false;
        ++p_;
        json value = json::parse(open, p_, nullptr, false);
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) return false;
        out.addText(style, link, value.get_ref<const std::string&>());
        return true;
    }

    const char* p_;
    const char* const end_;
    size_t maxEvents_;
    size_t maxLines_;
    size_t events_ = 0;
};

// Where the lines array that opens at `at` likely splits into about
// `pieces` stretches of whole lines, found without reading the text before
// each split: the offset of the first line, then of each line that follows
// a line's end from an even share of the text on: "],[", a wrap code, then
// "]" or ",[" (a run starts with a style and a comma, then a number).
// Text inside a string may look the same; reading the stretches tells (see
// readStretches). None when the array is empty or not there.
std::optional<std::vector<size_t>> likelyLineStretches(std::string_view text, size_t at, size_t pieces) {
    const char* const p = text.data();
    const size_t n = text.size();
    if (at + 1 >= n || p[at] != '[' || p[at + 1] != '[') return std::nullopt;
    const size_t step = std::max<size_t>((n - at) / std::max<size_t>(pieces, 1), 1);
    std::vector<size_t> starts{at + 1};
    while (starts.size() < pieces) {
        size_t i = text.find("],[", starts.back() + step);
        while (i != std::string_view::npos && i + 6 < n &&
               !(p[i + 3] >= '0' && p[i + 3] <= '2' && ((p[i + 4] == ',' && p[i + 5] == '[') || p[i + 4] == ']')))
            i = text.find("],[", i + 1);
        if (i == std::string_view::npos || i + 6 >= n) break;
        starts.push_back(i + 2);
    }
    return starts;
}

// The quote that closes the string opening at `open` (one not escaped by
// an odd number of backslashes); none when the text ends first.
std::optional<size_t> closingQuote(const char* p, size_t n, size_t open) {
    for (size_t i = open;;) {
        const void* q = std::memchr(p + i + 1, '"', n - i - 1);
        if (!q) return std::nullopt;
        i = size_t(static_cast<const char*>(q) - p);
        size_t slashes = 0;
        while (p[i - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return i;
    }
}

// Where the lines array that opens at `at` splits into about `pieces`
// stretches of whole lines: the offset of the first line of each, then the
// offset of the array's closing bracket. Strings are stepped over whole, so
// a bracket in a line's text never counts. None when the array does not end
// or is empty.
std::optional<std::vector<size_t>> lineStretches(std::string_view text, size_t at, size_t pieces) {
    const char* const p = text.data();
    const size_t n = text.size();
    if (at >= n || p[at] != '[') return std::nullopt;
    const size_t step = std::max<size_t>((n - at) / std::max<size_t>(pieces, 1), 1);
    std::vector<size_t> starts;
    size_t next = at;  // a line starting at or after this begins a new stretch
    int depth = 1;
    for (size_t i = at + 1; i < n; ++i) {
        const char c = p[i];
        if (c == '"') {
            const auto close = closingQuote(p, n, i);
            if (!close) return std::nullopt;
            i = *close;
        } else if (c == '[') {
            if (depth == 1 && i >= next) {
                starts.push_back(i);
                next = i + step;
            }
            ++depth;
        } else if (c == ']') {
            if (--depth == 0) {
                if (starts.empty()) return std::nullopt;
                starts.push_back(i);
                return starts;
            }
        }
    }
    return std::nullopt;
}

// Room for the lines written in `bytes` of the document, so that reading
// them never grows the arrays: no more text than the bytes, runs of eight
// bytes and more. Room not written to costs nothing.
void reserveForText(Snap::Lines& lines, size_t bytes) { lines.reserve(bytes / 64, bytes / 24, bytes); }

// The lines read in stretches on several threads at once, each from one of
// `starts` to the comma before the next, or to the bracket that closes the
// array, which ends the lines (the last stretch must reach it; any after
// the one that does are dropped). As the first stretch begins at the first
// line and each must end exactly where the next begins, each begins at a
// line, and the result is exactly the one reading from the start would
// give. The position after the array.
std::optional<size_t> readStretches(std::string_view text, const std::vector<size_t>& starts, size_t maxEvents,
                                    size_t maxLines, Snap::Lines& lines, size_t& events) {
    const size_t count = starts.size();
    std::vector<Snap::Lines> read(count);
    std::vector<size_t> counted(count, 0);
    std::vector<char> ok(count, 0);
    std::vector<std::optional<size_t>> closedAt(count);
    ParallelWork::run(count, [&](size_t i) {
        QuickLines quick(text, maxEvents, maxLines);
        // A stretch ends before the comma that separates it from the next.
        const size_t to = i + 1 < count ? starts[i + 1] - 1 : text.size();
        reserveForText(read[i], to - starts[i]);
        ok[i] = quick.readStretch(starts[i], to, read[i], closedAt[i]);
        counted[i] = quick.events();
    });
    events = 2;  // the array's brackets
    size_t total = 0, used = 0;
    std::optional<size_t> end;
    for (; used < count && !end; ++used) {
        if (!ok[used]) return std::nullopt;
        events += counted[used];
        total += read[used].size();
        end = closedAt[used];
        // Stretches after the first are separated by a comma.
        if (!end && (used + 1 == count || text[starts[used + 1] - 1] != ',')) return std::nullopt;
    }
    if (total > maxLines) return std::nullopt;
    lines.reserve(total, 0, 0);
    for (size_t i = 0; i < used; ++i) lines.append(std::move(read[i]));
    return *end + 1;
}

// The lines as QuickLines reads them, stretches of them on several threads
// at once: split where a split is likely, or, when that reading fails, where
// a scan of the whole array says.
std::optional<size_t> readLinesShared(std::string_view text, size_t at, size_t maxEvents, size_t maxLines,
                                      Snap::Lines& lines, size_t& events) {
    // Below this a document is read on one thread.
    constexpr size_t kStretchBytes = size_t(256) << 10;
    const size_t pieces = std::min<size_t>(ParallelWork::helpers() + 1, std::max<size_t>((text.size() - at) / kStretchBytes, 1)) * 4;
    if (pieces <= 4) {
        reserveForText(lines, text.size() - at);
        QuickLines quick(text, maxEvents, maxLines);
        auto after = quick.read(at, lines);
        events = quick.events();
        return after;
    }
    if (auto likely = likelyLineStretches(text, at, pieces))
        if (auto after = readStretches(text, *likely, maxEvents, maxLines, lines, events)) return after;
    auto starts = lineStretches(text, at, pieces);
    if (!starts) return std::nullopt;
    starts->pop_back();  // the closing bracket, which the last stretch reaches
    return readStretches(text, *starts, maxEvents, maxLines, lines, events);
}

SnapshotDocument readGenerally(std::string_view text, size_t maxEvents, size_t maxLines,
                               size_t* styleKeys = nullptr) {
    SnapshotDocument doc;
    Reader reader(doc, maxEvents, maxLines);
    json::sax_parse(text.begin(), text.end(), &reader);
    if (styleKeys) *styleKeys = reader.styleKeys();
    return doc;
}

// Where the value of the root object's first `key` starts: strings are
// stepped over whole, so neither a key nor a bracket inside a string
// counts, and only keys directly in the root do. None when there is no
// such key before the text ends.
std::optional<size_t> rootValue(std::string_view text, std::string_view key) {
    const char* const p = text.data();
    const size_t n = text.size();
    int depth = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '"') {
            const size_t open = i;
            const auto close = closingQuote(p, n, i);
            if (!close) return std::nullopt;
            i = *close;
            if (depth == 1 && i + 1 < n && p[i + 1] == ':' && text.substr(open + 1, i - open - 1) == key) return i + 2;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

// The style table as this program writes it, read straight from the text:
// an array of arrays of four or five integers, flags and underline within
// a byte, no spaces. Anything else gives up (none), for the general reader
// to read or refuse. `end` is then where the table ends, and `events` the
// values and array ends read.
std::optional<std::vector<Snap::Style>> quickStyles(std::string_view text, size_t at, size_t& end, size_t& events) {
    const char* p = text.data() + at;
    const char* const stop = text.data() + text.size();
    auto take = [&](char c) {
        if (p == stop || *p != c) return false;
        ++p;
        return true;
    };
    std::vector<Snap::Style> styles;
    if (!take('[')) return std::nullopt;
    events = 1;
    if (!take(']')) {
        styles.reserve(std::min<size_t>(size_t(stop - p) / 12, size_t(1) << 16));
        do {
            int64_t v[5];
            if (!take('[')) return std::nullopt;
            size_t k = 0;
            do {
                if (k == 5 || !quickInteger(p, stop, v[k++])) return std::nullopt;
            } while (take(','));
            if (k < 4 || !take(']') || v[2] < 0 || v[2] > 255 || v[3] < 0 || v[3] > 255) return std::nullopt;
            Snap::Style& st = styles.emplace_back();
            st.fg = v[0];
            st.bg = v[1];
            st.flags = uint8_t(v[2]);
            st.underline = uint8_t(v[3]);
            if (k == 5) st.underlineColor = v[4];
            events += k + 1;
        } while (take(','));
        if (!take(']')) return std::nullopt;
    }
    end = size_t(p - text.data());
    return styles;
}

// The document after the lines, read generally but for the style table,
// which is read straight from the text when it can be.
SnapshotDocument readRest(std::string_view rest, size_t maxEvents, size_t maxLines) {
    size_t end = 0, events = 0;
    std::optional<std::vector<Snap::Style>> styles;
    const std::optional<size_t> at = rootValue(rest, "styles");
    if (at) styles = quickStyles(rest, *at, end, events);
    if (!styles || events > maxEvents) return readGenerally(rest, maxEvents, maxLines);
    // The table's place keeps an empty one: the same document to the
    // general reader in all else.
    std::string shorter;
    shorter.reserve(rest.size() - (end - *at) + 2);
    shorter.append(rest.substr(0, *at)).append("[]").append(rest.substr(end));
    size_t styleKeys = 0;
    SnapshotDocument doc = readGenerally(shorter, maxEvents - events + 1, maxLines, &styleKeys);
    // A second table: the general reader decides (the last one counts).
    if (styleKeys == 1) doc.styles = std::move(styles);
    return doc;
}

}  // namespace

SnapshotDocument readSnapshotDocument(std::string_view text, size_t maxEvents, size_t maxLines) {
    // Documents of this program start with the normal screen's lines.
    static constexpr std::string_view kHead = R"({"normal":{"l":)";
    if (text.starts_with(kHead)) {
        Snap::Lines lines;
        size_t events = 0;
        if (auto after = readLinesShared(text, kHead.size(), maxEvents, maxLines, lines, events);
            after && events <= maxEvents) {
            std::string rest;
            rest.reserve(kHead.size() + 2 + text.size() - *after);
            rest.append(kHead).append("[]").append(text.substr(*after));
            SnapshotDocument doc = readRest(rest, maxEvents - events, maxLines);
            // A second list of normal lines: the general reader decides.
            if (doc.normalLines.empty()) {
                doc.normalLines = std::move(lines);
                return doc;
            }
        }
    }
    return readGenerally(text, maxEvents, maxLines);
}

}  // namespace zorvik
