// The snapshot's JSON form (format version 1) and its LZFSE-compressed bytes.
#include "snapshot/ScreenSnapshot.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/lzfse/Lzfse.h"
#include "platform/parallel/ParallelWork.h"
#include "snapshot/PlainBytes.h"
#include "snapshot/SnapshotDocumentReader.h"
#include "text/Text.h"
#include "vt/Terminal.h"

namespace zorvik {

namespace {

using json = nlohmann::json;
using Snap = ScreenSnapshot;

// The position of each name is the number of its enumerator: modesJson indexes with the enum's
// value and enumValue gives the position back, so "vt200" at 2 is MouseTracking::Vt200. An
// enumerator added or moved needs the same change here.
constexpr const char* kTracking[] = {"off", "x10", "vt200", "buttonEvent", "anyEvent"};
// In step with MouseEncoding in the same way. Renaming an entry makes documents that hold the old
// name fail to decode.
constexpr const char* kEncoding[] = {"normal", "utf8", "sgr", "urxvt", "sgrPixel"};

// ---------------------------------------------------------------- writing

json styleJson(const Snap::Style& s) {
    // The plain style becomes [-1,-1,0,0]. An underline colour is told by the presence of a fifth
    // element, so nothing else may be appended before it.
    json a = json::array({s.fg, s.bg, s.flags, s.underline});
    if (s.underlineColor) a.push_back(*s.underlineColor);
    return a;
}

// Copies sizeof(Word) bytes from `from` to `to`; returns notPlain of them.
template <typename Word>
Word copiedWord(const char* from, char* to) {
    // Through a local and memcpy because neither pointer need be aligned for a Word.
    Word v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
    return snapshot_bytes::notPlain(v);
}

// Printable ASCII without quote or backslash: written as it is. Copied to
// `to` and checked on the way, eight bytes at a time (the lines' text is
// megabytes), the last bytes as a last word over some already copied;
// up to seven bytes past the text's end may be written there. Whether the
// text was plain.
bool copiedPlain(std::string_view text, char* to) {
    const char* const p = text.data();
    const size_t n = text.size();
    // For 13 bytes the loop copies 0 to 7 and the last word covers 5 to 12, writing three bytes a
    // second time with the same values. The verdicts are gathered with OR and looked at once at
    // the end, so the loop has no branch on the data.
    if (n >= 8) {
        uint64_t bad = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) bad |= copiedWord<uint64_t>(p + i, to + i);
        if (i < n) bad |= copiedWord<uint64_t>(p + n - 8, to + n - 8);
        return bad == 0;
    }
    // Two words that may overlap cover 4 to 7 bytes: for 6 bytes they start at 0 and 2.
    if (n >= 4) return (copiedWord<uint32_t>(p, to) | copiedWord<uint32_t>(p + n - 4, to + n - 4)) == 0;
    bool plain = true;
    for (size_t i = 0; i < n; ++i) {
        auto b = uint8_t(p[i]);
        to[i] = char(b);
        plain &= b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
    }
    return plain;
}

// Anything but plain text goes through the JSON writer (escapes, and
// invalid UTF-8 replaced rather than refused).
std::string escapedString(std::string_view text) {
    // With ensure_ascii off, valid UTF-8 stays as it is. The replace handler matters: the default
    // one throws on invalid UTF-8, which would fail the whole encoding. The result carries its own
    // quotes.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes the lines straight into the text's buffer: room is made for a run
// at a time (its longest form) and the unused rest given back at the end.
class RunWriter {
public:
    // Writing starts after what the string already holds. While the writer lives, the string's
    // size runs ahead of at_ and the bytes between are filler, so nobody else may append to the
    // string or read its end.
    explicit RunWriter(std::string& out) : out_(out), at_(out.size()) {}
    // Cuts the filler off. at_ is at most the size, so this only shrinks the string.
    ~RunWriter() { out_.resize(at_); }
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    void put(char c) { *room(1) = c, ++at_; }
    // The text must not lie in the output string itself, since room() may move that string's
    // buffer before the copy.
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        at_ += text.size();
    }
    // "[style,link,text or blank count]", of a Run or a Lines::RunRef.
    template <typename Run>
    void run(const Run& r) {
        const size_t text = r.isText() ? r.text().size() : 0;
        // Claimed in one go so that `p` stays valid while the run is written. A blank run takes at
        // most three numbers and four signs, 64 bytes; a text run takes two numbers, six signs and
        // its text. Style 3, link 0 and "ab" give [3,0,"ab"].
        char* p = room(3 * kNumber + 5 + text + 8);
        char* const start = p;
        *p++ = '[';
        p = number(p, r.style);
        *p++ = ',';
        p = number(p, r.link);
        *p++ = ',';
        // The text is copied one byte ahead, leaving room for the opening quote. If it turns out
        // not to be plain, `p` has not moved, and the escaped form is written over the copy.
        if (!r.isText()) {
            p = number(p, r.blankCount());
        } else if (copiedPlain(r.text(), p + 1)) {
            *p = '"';
            p += 1 + text;
            *p++ = '"';
        } else {
            // In its JSON form, quotes included.
            at_ += size_t(p - start);
            // These calls may move the buffer, so neither `p` nor `start` may be used after them;
            // at_ was brought up to date first for that reason.
            put(escapedString(r.text()));
            put(']');
            return;
        }
        *p++ = ']';
        at_ += size_t(p - start);
    }

private:
    static constexpr size_t kNumber = 20;  // the longest int64_t, sign included
    static char* number(char* p, int64_t n) {
        // The cast turns a negative number into a huge one, so one comparison picks out 0 to 9.
        if (uint64_t(n) < 10) {  // the link, and many a style and blank count
            *p = char('0' + n);
            return p + 1;
        }
        // The result's error code needs no look: 20 characters hold even -9223372036854775808.
        return std::to_chars(p, p + kNumber, n).ptr;
    }
    // Reserved space is taken whole; beyond it the string grows as it would.
    char* room(size_t n) {
        // Growing the size to the full capacity at once means later calls mostly just compare,
        // instead of resizing for each run. The pointer returned holds until the next call that
        // has to grow the string.
        if (out_.size() - at_ < n) out_.resize(std::max(out_.capacity(), at_ + n));
        return out_.data() + at_;
    }

    std::string& out_;
    size_t at_;  // end of what was written
};

// The lines are nearly all of a snapshot: written directly, not through a
// document tree, and everything else of the screen through the JSON writer.
// Lines [from, to) of the screen, each after a comma but the very first.
void appendLines(std::string& out, const Snap::Lines& lines, size_t from, size_t to) {
    // Its destructor trims `out` on return, so the caller gets exactly the text written.
    RunWriter w(out);
    for (size_t i = from; i < to; ++i) {
        const Snap::Lines::LineRef line = lines[i];
        // The comma depends on the line's place in the screen, not in this stretch. That lets
        // stretches written apart be joined end to end into one array.
        w.put(i == 0 ? "[" : ",[");
        // The wrap value is 0 to 2, hence one digit. A first line that is Joined and has the one
        // run above comes out as [1,[3,0,"ab"]].
        w.put(char('0' + int(line.wrap)));
        for (const Snap::Lines::RunRef r : line.runs) {
            w.put(',');
            w.run(r);
        }
        w.put(']');
    }
}

// Room for lines [from, to) written out.
size_t linesSize(const Snap::Lines& lines, size_t from, size_t to) {
    // An estimate for reserve(), not a limit: escapes and long numbers can exceed it, and
    // RunWriter then grows the string.
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) {
        const Snap::Lines::LineRef line = lines[i];
        // Four bytes are the comma, brackets and wrap digit of a line. A text run with one-digit
        // style and link needs nine besides its text, so twelve leaves some room for longer
        // numbers.
        bytes += 4 + line.runs.size() * 12;
        for (const Snap::Lines::RunRef r : line.runs)
            if (r.isText()) bytes += r.text().size();
    }
    return bytes;
}

// Segments of about a block each: a screen of megabytes is compressed, and
// decompressed again, on several threads. Quickly: a live update waits for it.
constexpr lzfse::EncodeOptions kCompression{.segmentBytes = size_t(128) << 10, .quick = true};

// The span borrows the text's memory and is valid only until the text changes.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The document compressed as it is written: its small parts go through
// `text`, a piece at a time. The lines of a long screen are written and
// compressed in stretches on several threads, each in a buffer its thread
// keeps, so the whole text never exists at once and each stretch is
// compressed while it is still in the cache.
class CompressedDocument {
public:
    // Callers append to it directly. Long screens and finish() empty it into out_, so what it
    // holds is only the part since the last flush.
    std::string text;  // written, not yet compressed

    void lines(const Snap::Lines& lines) {
        constexpr size_t kStretchLines = 1024;
        const size_t stretches = (lines.size() + kStretchLines - 1) / kStretchLines;
        if (stretches <= 1) {
            text.reserve(text.size() + linesSize(lines, 0, lines.size()));
            appendLines(text, lines, 0, lines.size());
            return;
        }
        // What was written before the lines must reach out_ ahead of their pieces, since the order
        // of the blocks is the order of the document.
        flush();
        // One slot per stretch, so threads write without a lock, and the pieces are joined in line
        // order whichever finishes first.
        std::vector<std::vector<uint8_t>> pieces(stretches);
        ParallelWork::run(stretches, [&](size_t i) {
            // Kept for the thread's next stretch, unless it grew unusually large.
            constexpr size_t kKept = size_t(4) << 20;
            thread_local std::string stretch;
            // Clearing keeps the capacity, which is the point of keeping the buffer per thread.
            stretch.clear();
            const size_t from = i * kStretchLines, to = std::min(lines.size(), from + kStretchLines);
            stretch.reserve(linesSize(lines, from, to));
            appendLines(stretch, lines, from, to);
            lzfse::appendBlocks(bytesOf(stretch), pieces[i], kCompression);
            // clear() would keep the memory; swapping with an empty string gives it back.
            if (stretch.capacity() > kKept) std::string().swap(stretch);
        });
        size_t total = out_.size();
        for (const std::vector<uint8_t>& piece : pieces) total += piece.size();
        out_.reserve(total);
        for (const std::vector<uint8_t>& piece : pieces) out_.insert(out_.end(), piece.begin(), piece.end());
    }

    // To be called once, last: the end marker closes the stream and the bytes are moved out of the
    // document.
    std::vector<uint8_t> finish() {
        flush();
        lzfse::appendEnd(out_);
        return std::move(out_);
    }

private:
    // Empty text adds no block. The string itself stays the same object, so references to it, such
    // as the one in appendScreen, remain valid.
    void flush() {
        if (text.empty()) return;
        lzfse::appendBlocks(bytesOf(text), out_, kCompression);
        text.clear();
    }

    std::vector<uint8_t> out_;
};

void appendScreen(CompressedDocument& doc, const Snap::Screen& s) {
    std::string& out = doc.text;
    out += "{\"l\":[";
    // For a long screen this flushes `out`, which then starts again empty. Nothing below may count
    // on the earlier text still being there.
    doc.lines(s.lines);
    out += "],";
    json j = {{"x", s.cursorX},        {"y", s.cursorY},       {"sx", s.savedX},     {"sy", s.savedY},
              {"ss", s.savedStyle},    {"st", s.scrollTop},    {"sb", s.scrollBottom}, {"ml", s.marginLeft},
              {"mr", s.marginRight},   {"k", s.keyboardFlags}};
    std::string rest = j.dump();
    // The object was opened by hand above, and the closing brace comes with `rest`.
    out.append(rest, 1, std::string::npos);  // without its opening brace
    if (s.pendingWrap) {
        // Takes back the closing brace just appended, so that one more key fits into the object.
        out.pop_back();
        out += ",\"p\":";
        // The writer must be a temporary: it is destroyed at the end of this statement and trims
        // `out`. Still alive, it would leave the brace below after the filler, then cut it off.
        RunWriter(out).run(*s.pendingWrap);
        out += '}';
    }
}

json modesJson(const Snap::Modes& m) {
    json j = {{"applicationCursor", m.applicationCursor},
              {"bracketedPaste", m.bracketedPaste},
              {"alternateScroll", m.alternateScroll},
              {"mouseTracking", kTracking[int(m.mouseTracking)]}};
    // An absent mode gets no key, and readModes turns a missing key back into an absent value, so
    // "not reported" survives the round trip and stays distinct from false.
    auto put = [&](const char* key, const std::optional<bool>& v) {
        if (v) j[key] = *v;
    };
    if (m.cursorStyle) j["cursorStyle"] = *m.cursorStyle;
    put("reverseVideo", m.reverseVideo);
    put("originMode", m.originMode);
    put("autowrap", m.autowrap);
    put("cursorBlink", m.cursorBlink);
    put("cursorVisible", m.cursorVisible);
    put("reverseWraparound", m.reverseWraparound);
    put("applicationKeypad", m.applicationKeypad);
    put("leftRightMargins", m.leftRightMargins);
    put("smoothScroll", m.smoothScroll);
    put("allow80To132", m.allow80To132);
    put("focusReports", m.focusReports);
    if (m.mouseEncoding) j["mouseEncoding"] = kEncoding[int(*m.mouseEncoding)];
    put("insertMode", m.insertMode);
    put("newLineMode", m.newLineMode);
    put("bidiImplicit", m.bidiImplicit);
    put("bidiBoxMirroring", m.bidiBoxMirroring);
    put("bidiAutodetect", m.bidiAutodetect);
    put("bidiArrowSwap", m.bidiArrowSwap);
    return j;
}

// The snapshot as its compressed document.
std::vector<uint8_t> compressedSnapshot(const Snap& s) {
    json styles = json::array();
    for (const Snap::Style& st : s.styles) styles.push_back(styleJson(st));
    json j = {{"version", s.version},
              {"cols", s.cols},
              {"rows", s.rows},
              {"styles", std::move(styles)},
              {"links", s.links},
              {"modes", modesJson(s.modes)},
              {"attribute", s.attribute},
              {"droppedLines", s.droppedLines}};
    // Left out when zero; the reader then keeps the field's default of 0.
    if (s.linesCut > 0) j["linesCut"] = s.linesCut;
    if (s.title) j["title"] = *s.title;
    if (s.directory) j["directory"] = *s.directory;
    // A view with neither part is still written, as an empty object, and so comes back as a view
    // rather than as none.
    if (s.view) {
        json v = json::object();
        if (s.view->top) v["top"] = *s.view->top;
        if (const auto& sel = s.view->selection)
            v["selection"] = {{"startCol", sel->startCol},
                              {"startLine", sel->startLine},
                              {"endCol", sel->endCol},
                              {"endLine", sel->endLine}};
        j["view"] = std::move(v);
    }
    CompressedDocument doc;
    doc.text += "{\"normal\":";
    appendScreen(doc, s.normal);
    if (s.alternate) {
        doc.text += ",\"alternate\":";
        appendScreen(doc, *s.alternate);
    }
    doc.text += ',';
    // Text the emulator kept as raw bytes (titles, link targets) may not be
    // UTF-8; replacing a bad byte beats losing the whole screen.
    std::string rest = j.dump(-1, ' ', false, json::error_handler_t::replace);
    // Same joining as in appendScreen: the outer object was opened by hand, and `rest` brings the
    // remaining keys and the closing brace. It always has keys, so the comma before it is right.
    doc.text.append(rest, 1, std::string::npos);
    return doc.finish();
}

// ---------------------------------------------------------------- reading

const json& member(const json& j, const char* key) {
    auto it = j.find(key);
    // A null counts as missing. The return below relies on failDecode not returning.
    if (it == j.end() || it->is_null()) failDecode(std::string("the key \"") + key + "\" is missing");
    return *it;
}

// Null and missing both give nullptr. The pointer leads into `j` and is valid as long as that tree
// is.
const json* optionalMember(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

int64_t integer(const json& j, const char* what) {
    // The parser stores numbers without a minus sign as unsigned, so this case comes first.
    // 9223372036854775808 is refused here, where a plain conversion would make it negative.
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > uint64_t(INT64_MAX)) failDecode(std::string(what) + " is out of range");
        return int64_t(j.get<uint64_t>());
    }
    // Also refuses numbers written as fractions, such as 3.0.
    if (!j.is_number_integer()) failDecode(std::string(what) + " is not an integer");
    return j.get<int64_t>();
}

uint8_t byte(const json& j, const char* what) {
    int64_t v = integer(j, what);
    // Without this the cast would turn 256 into 0.
    if (v < 0 || v > 255) failDecode(std::string(what) + " is not within 0 to 255");
    return uint8_t(v);
}

bool boolean(const json& j, const char* what) {
    if (!j.is_boolean()) failDecode(std::string(what) + " is not a Boolean");
    return j.get<bool>();
}

// Refers into the document tree; callers copy it to keep it.
const std::string& string(const json& j, const char* what) {
    if (!j.is_string()) failDecode(std::string(what) + " is not a string");
    return j.get_ref<const std::string&>();
}

const json::array_t& array(const json& j, const char* what) {
    if (!j.is_array()) failDecode(std::string(what) + " is not an array");
    return j.get_ref<const json::array_t&>();
}

// Serves as a check; the callers here ignore the result and go on with `j`.
const json& object(const json& j, const char* what) {
    if (!j.is_object()) failDecode(std::string(what) + " is not an object");
    return j;
}

Snap::Style readStyle(const json& j) {
    const auto& a = array(j, "a style");
    if (a.size() < 4) failDecode("a style has fewer than four elements");
    Snap::Style s;
    s.fg = integer(a[0], "a style's foreground");
    s.bg = integer(a[1], "a style's background");
    s.flags = byte(a[2], "a style's flags");
    s.underline = byte(a[3], "a style's underline");
    // A sixth element and later ones are ignored. A null as the fifth is refused by integer(), so
    // a style without the colour has to leave the element out.
    if (a.size() > 4) s.underlineColor = integer(a[4], "a style's underline colour");
    return s;
}

// Used for the pending-wrap character; the runs of the lines arrive already read in
// SnapshotDocument. Index ranges and emptiness are left to checkRun, which needs the finished
// tables.
Snap::Run readRun(const json& j) {
    const auto& a = array(j, "a run");
    if (a.size() < 3) failDecode("a run has fewer than three elements");
    Snap::Run r;
    r.style = integer(a[0], "a run's style");
    r.link = integer(a[1], "a run's link");
    if (a[2].is_string()) r.content = a[2].get_ref<const std::string&>();
    else r.content = integer(a[2], "a run's content");
    return r;
}

Snap::Screen readScreen(const json& j, Snap::Lines&& lines) {
    object(j, "a screen");
    Snap::Screen s;
    // The lines themselves come in through `lines`; the key is looked at only to make sure that
    // the document has it and that it is an array.
    array(member(j, "l"), "a screen's lines");
    s.lines = std::move(lines);
    s.cursorX = integer(member(j, "x"), "the cursor column");
    s.cursorY = integer(member(j, "y"), "the cursor row");
    if (const json* p = optionalMember(j, "p")) s.pendingWrap = readRun(*p);
    s.savedX = integer(member(j, "sx"), "the saved cursor column");
    s.savedY = integer(member(j, "sy"), "the saved cursor row");
    s.savedStyle = integer(member(j, "ss"), "the saved cursor style");
    s.scrollTop = integer(member(j, "st"), "the scroll region top");
    s.scrollBottom = integer(member(j, "sb"), "the scroll region bottom");
    s.marginLeft = integer(member(j, "ml"), "the left margin");
    s.marginRight = integer(member(j, "mr"), "the right margin");
    s.keyboardFlags = integer(member(j, "k"), "the keyboard flags");
    return s;
}

template <size_t N>
int enumValue(const json& j, const char* const (&names)[N], const char* what) {
    const std::string& s = string(j, what);
    // The position is the enumerator's number, which the callers cast back: "sgr" gives 2,
    // MouseEncoding::Sgr. A name not in the table fails the whole decode rather than falling back
    // to a default.
    for (size_t i = 0; i < N; ++i)
        if (s == names[i]) return int(i);
    failDecode(std::string(what) + " \"" + s + "\" is unknown");
}

Snap::Modes readModes(const json& j) {
    object(j, "modes");
    Snap::Modes m;
    m.applicationCursor = boolean(member(j, "applicationCursor"), "applicationCursor");
    m.bracketedPaste = boolean(member(j, "bracketedPaste"), "bracketedPaste");
    m.alternateScroll = boolean(member(j, "alternateScroll"), "alternateScroll");
    m.mouseTracking = Snap::Modes::MouseTracking(enumValue(member(j, "mouseTracking"), kTracking, "mouseTracking"));
    if (const json* v = optionalMember(j, "cursorStyle")) m.cursorStyle = string(*v, "cursorStyle");
    // Leaves `out` absent when the key is. The key also names the value in the error message.
    auto get = [&](const char* key, std::optional<bool>& out) {
        if (const json* v = optionalMember(j, key)) out = boolean(*v, key);
    };
    get("reverseVideo", m.reverseVideo);
    get("originMode", m.originMode);
    get("autowrap", m.autowrap);
    get("cursorBlink", m.cursorBlink);
    get("cursorVisible", m.cursorVisible);
    get("reverseWraparound", m.reverseWraparound);
    get("applicationKeypad", m.applicationKeypad);
    get("leftRightMargins", m.leftRightMargins);
    get("smoothScroll", m.smoothScroll);
    get("allow80To132", m.allow80To132);
    get("focusReports", m.focusReports);
    if (const json* v = optionalMember(j, "mouseEncoding"))
        m.mouseEncoding = Snap::Modes::MouseEncoding(enumValue(*v, kEncoding, "mouseEncoding"));
    get("insertMode", m.insertMode);
    get("newLineMode", m.newLineMode);
    get("bidiImplicit", m.bidiImplicit);
    get("bidiBoxMirroring", m.bidiBoxMirroring);
    get("bidiAutodetect", m.bidiAutodetect);
    get("bidiArrowSwap", m.bidiArrowSwap);
    return m;
}

// `j` is the root inside `doc`. Moving the styles and lines out of `doc` leaves that tree intact,
// so both can be used side by side; afterwards `doc` no longer holds them.
Snap readSnapshot(const json& j, SnapshotDocument& doc) {
    object(j, "the snapshot");
    Snap s;
    s.version = integer(member(j, "version"), "version");
    s.cols = integer(member(j, "cols"), "cols");
    s.rows = integer(member(j, "rows"), "rows");
    const auto& styles = array(member(j, "styles"), "styles");
    // Styles already read along with the document are taken over; otherwise they are read from the
    // tree. The key must be an array in either case.
    if (doc.styles) {
        s.styles = std::move(*doc.styles);
    } else {
        s.styles.reserve(styles.size());
        for (const json& st : styles) s.styles.push_back(readStyle(st));
    }
    for (const json& l : array(member(j, "links"), "links")) s.links.push_back(string(l, "a link"));
    s.normal = readScreen(member(j, "normal"), std::move(doc.normalLines));
    if (const json* a = optionalMember(j, "alternate")) s.alternate = readScreen(*a, std::move(doc.alternateLines));
    s.modes = readModes(member(j, "modes"));
    s.attribute = integer(member(j, "attribute"), "attribute");
    if (const json* t = optionalMember(j, "title")) s.title = string(*t, "title");
    if (const json* d = optionalMember(j, "directory")) s.directory = string(*d, "directory");
    s.droppedLines = integer(member(j, "droppedLines"), "droppedLines");
    if (const json* c = optionalMember(j, "linesCut")) s.linesCut = integer(*c, "linesCut");
    if (const json* v = optionalMember(j, "view")) {
        object(*v, "view");
        Snap::View view;
        if (const json* t = optionalMember(*v, "top")) view.top = integer(*t, "the view's top");
        if (const json* sel = optionalMember(*v, "selection")) {
            object(*sel, "the selection");
            view.selection = Snap::View::Selection{integer(member(*sel, "startCol"), "startCol"),
                                                   integer(member(*sel, "startLine"), "startLine"),
                                                   integer(member(*sel, "endCol"), "endCol"),
                                                   integer(member(*sel, "endLine"), "endLine")};
        }
        s.view = view;
    }
    return s;
}

// ---------------------------------------------------------------- bounds

// A Run or a Lines::RunRef.
template <typename Run>
void checkRun(const Snap& s, const Run& r, const char* where) {
    if (r.style < 0 || r.style >= int64_t(s.styles.size()))
        failDecode(std::string(where) + " names style " + std::to_string(r.style) + ", which the table does not hold");
    // Link 0 means none and ids count from 1, so the table's size is itself a valid id, unlike for
    // styles. With no links only 0 passes.
    if (r.link < 0 || r.link > int64_t(s.links.size()))
        failDecode(std::string(where) + " names link " + std::to_string(r.link) + ", which the table does not hold");
    if (r.isText() ? r.text().empty() : r.blankCount() < 1) failDecode(std::string(where) + " is empty");
}

void checkScreen(const Snap& s, const Snap::Screen& sc, int64_t maxLines, const char* name) {
    const std::string where = std::string("the ") + name + " screen";
    if (int64_t(sc.lines.size()) > maxLines)
        failDecode(where + " holds " + std::to_string(sc.lines.size()) + " lines, more than " + std::to_string(maxLines));
    // Lines [from, to): the first fault's message, or none.
    auto checkLines = [&](size_t from, size_t to) -> std::optional<std::string> {
        // Faults are handed back instead of thrown so that, with several threads, the earliest one
        // can be chosen afterwards.
        try {
            for (size_t i = from; i < to; ++i) {
                // No character takes less than a byte: a line of no more
                // bytes and blanks than columns needs no counting.
                const Snap::Lines::RunRange runs = sc.lines[i].runs;
                size_t bytes = 0;
                // Blank counts have not been checked yet. The clamp keeps a negative one from
                // becoming a huge size_t and a huge one from overflowing the sum, while cols + 1
                // is still enough to show that the line is too wide.
                for (const Snap::Lines::RunRef r : runs)
                    bytes += r.isText() ? r.text().size() : size_t(std::clamp<int64_t>(r.blankCount(), 0, s.cols + 1));
                // At 80 columns, 30 bytes of text and 50 blanks pass here. Forty two-byte
                // characters and 40 blanks make 120, so that line goes on to be counted and fits
                // with 80 cells.
                if (bytes <= size_t(std::max<int64_t>(s.cols, 0))) {
                    for (const Snap::Lines::RunRef r : runs) checkRun(s, r, "a run");
                    continue;
                }
                int64_t cells = 0;
                for (const Snap::Lines::RunRef r : runs) {
                    checkRun(s, r, "a run");
                    // A run's text takes at least one cell per grapheme
                    // cluster; counting stops once past the line.
                    const size_t bound = size_t(std::max<int64_t>(s.cols, 0));
                    // checkRun has passed, so the blank count is at least 1 here. Both counts are
                    // limited and the width is tested after each run, which keeps the sum small.
                    cells += r.isText() ? int64_t(text::clusterCount(r.text(), bound))
                                        : std::min<int64_t>(r.blankCount(), s.cols + 1);
                    if (cells > s.cols)
                        failDecode("a line of " + where + " is wider than " + std::to_string(s.cols) + " columns");
                }
            }
        } catch (const SnapshotDecodeError& e) {
            return e.what();
        }
        return std::nullopt;
    };
    // Long screens are checked in stretches on several threads; the fault
    // named is the first one, as when checking in order.
    constexpr size_t kStretchLines = 1024;
    const size_t stretches = (sc.lines.size() + kStretchLines - 1) / kStretchLines;
    if (stretches <= 1) {
        if (auto fault = checkLines(0, sc.lines.size())) failDecode(*fault);
    } else {
        std::vector<std::optional<std::string>> faults(stretches);
        ParallelWork::run(stretches, [&](size_t i) {
            faults[i] = checkLines(i * kStretchLines, std::min(sc.lines.size(), (i + 1) * kStretchLines));
        });
        for (const auto& fault : faults)
            if (fault) failDecode(*fault);
    }
    if (sc.pendingWrap) checkRun(s, *sc.pendingWrap, "the pending-wrap character");
    // Both ends are included.
    auto within = [&](int64_t v, int64_t lo, int64_t hi, const char* what) {
        if (v < lo || v > hi) failDecode(where + ": " + what + " " + std::to_string(v) + " is outside the screen");
    };
    within(sc.cursorX, 0, s.cols - 1, "cursor column");
    within(sc.cursorY, 0, s.rows - 1, "cursor row");
    within(sc.savedX, 0, s.cols - 1, "saved cursor column");
    within(sc.savedY, 0, s.rows - 1, "saved cursor row");
    // Measured against the bottom, which the next line checks in turn; together they give 0 <= top
    // <= bottom <= rows - 1. The margins below work the same way.
    within(sc.scrollTop, 0, sc.scrollBottom, "scroll region top");
    within(sc.scrollBottom, 0, s.rows - 1, "scroll region bottom");
    within(sc.marginLeft, 0, sc.marginRight, "left margin");
    within(sc.marginRight, 0, s.cols - 1, "right margin");
    if (sc.savedStyle < 0 || sc.savedStyle >= int64_t(s.styles.size()))
        failDecode(where + ": the saved cursor's style is not in the table");
    if (sc.keyboardFlags < 0 || sc.keyboardFlags > 255) failDecode(where + ": the keyboard flags are out of range");
}

void checkBounds(const Snap& s, const Snap::Bounds& bounds) {
    // Must come first: the checks after it compute with cols and rows and count on both being
    // positive and small.
    if (s.cols < 1 || s.cols > vt::Terminal::kMaxCols || s.rows < 1 || s.rows > vt::Terminal::kMaxRows)
        failDecode("a terminal of " + std::to_string(s.cols) + " by " + std::to_string(s.rows) + " cells is not supported");
    // The normal screen holds scrollback and rows, the alternate one rows only.
    checkScreen(s, s.normal, bounds.scrollbackLines + s.rows, "normal");
    if (s.alternate) checkScreen(s, *s.alternate, s.rows, "alternate");
    // An empty style table fails here whatever the index, so a snapshot that passes has at least
    // one style.
    if (s.attribute < 0 || s.attribute >= int64_t(s.styles.size())) failDecode("the drawing attribute is not in the table");
    if (s.droppedLines < 0) failDecode("the dropped line count is negative");
    // Lines cut are part of the dropped ones, so they cannot outnumber them.
    if (s.linesCut < 0 || s.linesCut > s.droppedLines) failDecode("the count of lines cut is out of range");
    if (s.view) {
        const int64_t lines = int64_t(s.normal.lines.size());
        if (s.view->top && (*s.view->top < 0 || *s.view->top >= lines)) failDecode("the view's top line is not in the snapshot");
        if (const auto& sel = s.view->selection) {
            bool ok = sel->startLine >= 0 && sel->startLine < lines && sel->endLine >= 0 && sel->endLine < lines &&
                      sel->startCol >= 0 && sel->startCol < s.cols && sel->endCol >= 0 && sel->endCol < s.cols;
            if (!ok) failDecode("the selection is not in the snapshot");
        }
    }
}

}  // namespace

size_t ScreenSnapshot::StyleHash::operator()(const Style& s) const noexcept {
    // Every field that operator== compares goes into the hash, and unsigned arithmetic makes the
    // wrap-around well defined. A new field in Style should be mixed in too, or styles differing
    // only in it will collide.
    uint64_t h = uint64_t(s.fg) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(s.bg) + 0x7F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    // -3 stands for no underline colour, apart from the codes -1 and -2. The flags fill bits 40 to
    // 47 and the underline bits 56 to 63, so these two do not overlap.
    h ^= (uint64_t(s.underlineColor.value_or(-3)) << 7) ^ (uint64_t(s.flags) << 40) ^ (uint64_t(s.underline) << 56);
    // Folds the high bits into the low ones before the last multiplication.
    h ^= h >> 29;
    return size_t(h * 0x94D049BB133111EBull);
}

ScreenSnapshot::Encoded ScreenSnapshot::encoded() const {
    Encoded result;
    try {
        result.bytes = compressedSnapshot(*this);
    } catch (const std::exception& e) {
        // A failure leaves no bytes. The fixed words in the message keep it from being empty,
        // which ok() would take for success.
        result.bytes.clear();
        result.error = std::string("The screen could not be saved: ") + e.what();
    }
    return result;
}

ScreenSnapshot::Decoded ScreenSnapshot::decode(std::span<const uint8_t> bytes, const Bounds& bounds) {
    Decoded result;
    // Decompressed into room that is not cleared first: every byte is written.
    lzfse::DecodeBuffer buffer;
    // Gives either the number of bytes written or an error message; bounds.bytes limits the
    // decompressed size.
    std::variant<size_t, std::string> raw = lzfse::decodeInto(bytes, bounds.bytes, buffer, {.sharedBlocks = true});
    if (const auto* error = std::get_if<std::string>(&raw)) {
        result.error = "The screen snapshot could not be decompressed: " + *error;
        return result;
    }
    try {
        Snap snap;
        {
            const char* text = reinterpret_cast<const char*>(buffer.data.get());
            // The document's own row count is not known yet, so the line limit allows the most
            // rows a terminal can have. checkBounds applies the exact limit later.
            SnapshotDocument doc = readSnapshotDocument({text, std::get<size_t>(raw)}, bounds.values,
                                                        size_t(bounds.scrollbackLines + vt::Terminal::kMaxRows));
            // Gives the decompressed text back before the snapshot is built, to keep the peak
            // memory down. Nothing in `doc` may point into that text from here on.
            buffer = {};
            snap = readSnapshot(doc.root, doc);
        }
        // Tested before the bounds, which are the rules of this version only.
        if (snap.version != kFormatVersion)
            failDecode("snapshot format " + std::to_string(snap.version) + ", expected " + std::to_string(kFormatVersion));
        checkBounds(snap, bounds);
        // Set only after the checks have passed, so ok() also means that the snapshot is within
        // `bounds`.
        result.snapshot = std::move(snap);
    } catch (const SnapshotDecodeError& e) {
        result.error = e.what();
    } catch (const json::exception& e) {
        result.error = std::string("The screen snapshot is not valid JSON: ") + e.what();
    }
    return result;
}

}  // namespace zorvik
