#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vt/Sequence.h"
#include "vt/Utf8Scan.h"

namespace zorvik::vt {

// What the parser calls. Static dispatch: the terminal, a recording handler in
// tests and the fuzz target all plug in here without a virtual call per byte.
template <typename H>
concept ParserHandler = requires(H h, const char* s, size_t n, char32_t cp, const char32_t* run, uint8_t c,
                                 const Sequence& seq, std::string_view data, bool flag) {
    h.printAscii(s, n);        // a run of bytes 0x20..0x7E
    h.print(cp);               // one decoded scalar (not a control)
    h.printRun(run, n);        // decoded scalars of 0xA0 and up, short runs of 0x20..0x7E between them
    h.execute(c);              // a C0 control, or a C1 control as 0x80..0x9F
    h.escDispatch(seq);        // ESC with intermediates and final
    h.csiDispatch(seq);        //
    h.oscDispatch(data, flag); // OSC payload; flag: ended by BEL rather than ST
    h.dcsDispatch(seq, data);  // DCS with its whole (bounded) payload
};

// A DEC/ANSI state machine over UTF-8 input. Strings are bounded: a longer OSC
// or DCS is dropped whole rather than grown without limit.
template <ParserHandler H>
class Parser {
public:
    static constexpr size_t kMaxOscBytes = 4u << 20;  // room for OSC 52 of a large copy
    static constexpr size_t kMaxDcsBytes = 64u << 10;

    explicit Parser(H& handler) : h_(handler) {}

    void reset() {
        state_ = State::Ground;
        utf8Need_ = 0;
        str_.clear();
        str_.shrink_to_fit();
    }

    void feed(const char* data, size_t len) {
        const auto* p = reinterpret_cast<const uint8_t*>(data);
        const auto* end = p + len;
        while (p < end) {
            if (state_ == State::Ground && utf8Need_ == 0) {
                const uint8_t* const from = p;
                const uint8_t* q = Utf8Scan::printableEnd(p, end);
                if (q != p) {
                    h_.printAscii(reinterpret_cast<const char*>(p), size_t(q - p));
                    p = q;
                }
                // The line ends after text skip the state machine: in the
                // ground state CR and LF do nothing but execute.
                for (; p < end && (*p == 0x0D || *p == 0x0A); ++p) h_.execute(*p);
                if (p != from) continue;
            }
            if (state_ == State::OscString && utf8Need_ == 0) {
                // A string's printable ASCII is collected a run at a time,
                // not a byte at a time: a URI or a title is mostly that.
                const uint8_t* q = Utf8Scan::printableEnd(p, end);
                if (q != p) {
                    appendBytes(reinterpret_cast<const char*>(p), size_t(q - p));
                    p = q;
                    continue;
                }
            }
            uint8_t b = *p;
            if (b == 0x1B && state_ == State::Ground && utf8Need_ == 0) {
                // Whole CSI and OSC sequences inside one read skip the state machine.
                if (const uint8_t* next = p + 1 < end && p[1] == ']' ? fastOsc(p, end) : fastCsi(p, end)) {
                    p = next;
                    continue;
                }
            }
            if (utf8Need_ == 0 && b < 0x80) {
                ++p;
                byte(b);
                continue;
            }
            if (utf8Need_ == 0 && state_ == State::Ground) {
                // Complete, well-formed multi-byte characters decode here.
                if (const uint8_t* next = fastUtf8(p, end)) {
                    p = next;
                    continue;
                }
            }
            // Multi-byte UTF-8 (or a malformed byte).
            if (utf8Need_ == 0) {
                ++p;
                if (b >= 0xC2 && b <= 0xDF) {
                    utf8Need_ = 1, utf8Cp_ = b & 0x1Fu, utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    utf8Need_ = 2, utf8Cp_ = b & 0x0Fu;
                    utf8Lo_ = b == 0xE0 ? 0xA0 : 0x80;
                    utf8Hi_ = b == 0xED ? 0x9F : 0xBF;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    utf8Need_ = 3, utf8Cp_ = b & 0x07u;
                    utf8Lo_ = b == 0xF0 ? 0x90 : 0x80;
                    utf8Hi_ = b == 0xF4 ? 0x8F : 0xBF;
                } else {
                    scalar(0xFFFD);
                }
                continue;
            }
            if (b < utf8Lo_ || b > utf8Hi_) {
                // Truncated sequence: replace it and look at this byte afresh.
                utf8Need_ = 0;
                scalar(0xFFFD);
                continue;
            }
            ++p;
            utf8Cp_ = (utf8Cp_ << 6) | (b & 0x3Fu);
            utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
            if (--utf8Need_ == 0) scalar(char32_t(utf8Cp_));
        }
    }

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        IgnoreString,  // SOS, PM, APC
    };

    // Scalars handed over in one printRun() at most, and the longest run of
    // printable ASCII taken in between: the spaces and punctuation of text in
    // other scripts ride along, a longer stretch of ASCII takes its own path.
    static constexpr size_t kRunScalars = 256;
    static constexpr size_t kRunAsciiGap = 8;

    // Per first byte, the bytes of a character a run takes: 1 for printable
    // ASCII, 2-4 for a lead byte, 0 for anything that ends a run.
    static constexpr auto kRunLength = [] {
        std::array<uint8_t, 256> t{};
        for (int b = 0x20; b < 0x7F; ++b) t[size_t(b)] = 1;
        for (int b = 0xC2; b <= 0xDF; ++b) t[size_t(b)] = 2;
        for (int b = 0xE0; b <= 0xEF; ++b) t[size_t(b)] = 3;
        for (int b = 0xF0; b <= 0xF4; ++b) t[size_t(b)] = 4;
        return t;
    }();
    // Per length: the lead byte's bits, the smallest scalar of that length
    // (C1 controls below 0xA0 stay out of runs), and the continuation bytes'
    // top bits as four bytes read little-endian.
    static constexpr uint32_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kMinScalar[5] = {0, 0x20, 0xA0, 0x800, 0x10000};
    static constexpr uint32_t kTopMask[5] = {0, 0, 0xC000, 0xC0C000, 0xC0C0C000};
    static constexpr uint32_t kTopBits[5] = {0, 0, 0x8000, 0x808000, 0x80808000};

    // The scalar of the character at `p` in a run and its length, or 0 (not
    // one a run takes, or cut by `end`). Four bytes are read at once where
    // there are four, so the length picks masks rather than branches.
    static int runCharacter(const uint8_t* p, const uint8_t* end, char32_t& cp) {
        const int len = kRunLength[*p];
        if (end - p < 4) {
            if (len == 1) {
                cp = *p;
                return 1;
            }
            return len != 0 && Utf8Scan::decodeSequence(p, end, cp) == len && cp >= 0xA0 ? len : 0;
        }
        uint32_t w;
        std::memcpy(&w, p, 4);
        const uint32_t all = (w & kLeadBits[len]) << 18 | (w >> 8 & 0x3F) << 12 | (w >> 16 & 0x3F) << 6 | (w >> 24 & 0x3F);
        cp = char32_t(all >> (24 - 6 * len));
        const bool ok = len != 0 && (w & kTopMask[len]) == kTopBits[len] && cp >= kMinScalar[len] &&
                        cp - 0xD800u >= 0x800u && cp <= 0x10FFFF;
        return ok ? len : 0;
    }

    // Decodes a run of complete 2-4 byte sequences, with the short gaps of
    // printable ASCII between them, and prints it a batch at a time; stops
    // at anything else (a control, a longer ASCII stretch, a malformed or cut
    // sequence, a C1 control). ASCII at the end of a run is left to the
    // ASCII path.
    const uint8_t* fastUtf8(const uint8_t* p, const uint8_t* end) {
        const uint8_t* start = p;
        char32_t run[kRunScalars];
        size_t n = 0;
        size_t ascii = 0;  // printable ASCII at the end of the run so far
        while (p < end) {
            char32_t cp;
            const int len = runCharacter(p, end, cp);
            if (len == 0) break;
            run[n++] = cp;
            p += len;
            // Counted without a branch: the spaces between a script's words
            // come after words of any length, no pattern to predict.
            ascii = (ascii + 1) & (0u - size_t(len == 1));
            // Both ends of a run in one test that is seldom true.
            if ((ascii > kRunAsciiGap) | (n + kRunAsciiGap + 2 >= kRunScalars)) [[unlikely]] {
                if (ascii > kRunAsciiGap) break;
                if (ascii == 0) {
                    h_.printRun(run, n);
                    n = 0;
                }
            }
        }
        p -= ascii;
        n -= ascii;
        if (n > 0) h_.printRun(run, n);
        return p == start ? nullptr : p;
    }

    // Parses "ESC [ leader? params intermediates? final" when all of it lies in
    // [p, end) with no control bytes inside; answers where parsing resumes, or
    // nothing (and no change) to let the state machine handle it.
    const uint8_t* fastCsi(const uint8_t* p, const uint8_t* end) {
        if (end - p < 3 || p[1] != '[') return nullptr;
        const uint8_t* q = p + 2;
        Sequence seq;
        if (*q >= 0x3C && *q <= 0x3F) seq.leader = char(*q++);
        int32_t value = 0;
        bool started = false;
        while (q < end) {
            uint8_t c = *q;
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                if (value > Params::kMaxValue) value = Params::kMaxValue;
                started = true;
            } else if (c == ';' || c == ':') {
                if (seq.params.count < Params::kMax) seq.params.values[seq.params.count++] = value;
                if (c == ':' && seq.params.count < Params::kMax) seq.params.subMask |= 1u << seq.params.count;
                value = 0;
                started = true;
            } else {
                break;
            }
            ++q;
        }
        if (q < end && *q >= 0x20 && *q <= 0x2F) {
            seq.intermediates[0] = char(*q++);
            if (q < end && *q >= 0x20 && *q <= 0x2F) seq.intermediates[1] = char(*q++);
        }
        if (q >= end || *q < 0x40 || *q > 0x7E) return nullptr;
        if (started && seq.params.count < Params::kMax) seq.params.values[seq.params.count++] = value;
        seq.final = char(*q);
        h_.csiDispatch(seq);
        return q + 1;
    }

    // Parses "ESC ] text (BEL | ESC \\)" when all of it lies in [p, end) and
    // the text is printable ASCII within the string bound: the text is
    // handed over where it lies, not collected first, and the handler hears
    // what the state machine would tell it. Answers where parsing resumes,
    // or nothing (and no change) to let the state machine handle it.
    const uint8_t* fastOsc(const uint8_t* p, const uint8_t* end) {
        const uint8_t* text = p + 2;
        const uint8_t* q = Utf8Scan::printableEnd(text, end);
        if (q >= end || size_t(q - text) > kMaxOscBytes) return nullptr;
        const std::string_view data(reinterpret_cast<const char*>(text), size_t(q - text));
        if (*q == 0x07) {
            h_.oscDispatch(data, true);
            return q + 1;
        }
        if (*q != 0x1B || q + 1 >= end || q[1] != '\\') return nullptr;
        h_.oscDispatch(data, false);
        Sequence st;
        st.final = '\\';
        h_.escDispatch(st);
        return q + 2;
    }

    void clearSequence() {
        // Field by field: the parameter values past the count are never
        // read, and clearing all of them would cost every ESC a block fill.
        seq_.params.count = 0;
        seq_.params.subMask = 0;
        seq_.leader = 0;
        seq_.intermediates[0] = seq_.intermediates[1] = 0;
        seq_.final = 0;
        param_ = 0;
        paramStarted_ = false;
        tooManyIntermediates_ = false;
    }

    void enter(State s) {
        state_ = s;
        switch (s) {
        case State::Escape:
        case State::CsiEntry:
        case State::DcsEntry: clearSequence(); break;
        case State::OscString:
            str_.clear();
            strOverflow_ = false;
            break;
        default: break;
        }
    }

    // A decoded non-ASCII scalar.
    void scalar(char32_t cp) {
        if (cp >= 0x80 && cp <= 0x9F) {
            c1(uint8_t(cp));
            return;
        }
        switch (state_) {
        case State::Ground: h_.print(cp); break;
        case State::OscString:
        case State::DcsPassthrough: appendUtf8(cp); break;
        default: break;  // not meaningful inside a control sequence: dropped
        }
    }

    // C1 controls act the same in every state, like their ESC forms.
    void c1(uint8_t c) {
        switch (c) {
        case 0x90: endString(); enter(State::DcsEntry); return;
        case 0x9B: endString(); enter(State::CsiEntry); return;
        case 0x9D: endString(); enter(State::OscString); return;
        case 0x98:
        case 0x9E:
        case 0x9F: endString(); enter(State::IgnoreString); return;
        case 0x9C: endString(); state_ = State::Ground; return;
        default:
            endString();
            state_ = State::Ground;
            h_.execute(c);
            return;
        }
    }

    // Leaving a string state dispatches what it collected.
    void endString(bool bel = false) {
        if (state_ == State::OscString) {
            if (!strOverflow_) h_.oscDispatch(std::string_view(str_), bel);
            dropString();
        } else if (state_ == State::DcsPassthrough) {
            if (!strOverflow_) h_.dcsDispatch(seq_, std::string_view(str_));
            dropString();
        }
    }

    // Leaving a string state without dispatching it.
    void dropString() {
        str_.clear();
        if (str_.capacity() > 4096) str_.shrink_to_fit();
    }

    void appendUtf8(char32_t cp) {
        char buf[4];
        size_t n;
        if (cp < 0x80) {
            buf[0] = char(cp), n = 1;
        } else if (cp < 0x800) {
            buf[0] = char(0xC0 | (cp >> 6)), buf[1] = char(0x80 | (cp & 0x3F)), n = 2;
        } else if (cp < 0x10000) {
            buf[0] = char(0xE0 | (cp >> 12)), buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = char(0x80 | (cp & 0x3F)), n = 3;
        } else {
            buf[0] = char(0xF0 | (cp >> 18)), buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = char(0x80 | ((cp >> 6) & 0x3F)), buf[3] = char(0x80 | (cp & 0x3F)), n = 4;
        }
        appendBytes(buf, n);
    }

    void appendBytes(const char* s, size_t n) {
        if (strOverflow_) return;
        size_t limit = state_ == State::OscString ? kMaxOscBytes : kMaxDcsBytes;
        if (str_.size() + n > limit) {
            strOverflow_ = true;
            str_.clear();
            str_.shrink_to_fit();
            return;
        }
        str_.append(s, n);
    }

    void paramByte(uint8_t b) {
        paramStarted_ = true;
        if (b >= '0' && b <= '9') {
            param_ = param_ * 10 + (b - '0');
            if (param_ > Params::kMaxValue) param_ = Params::kMaxValue;
            return;
        }
        // ';' or ':' closes the current parameter.
        pushParam();
        if (b == ':' && seq_.params.count < Params::kMax) seq_.params.subMask |= 1u << seq_.params.count;
    }

    void pushParam() {
        if (seq_.params.count < Params::kMax) seq_.params.values[seq_.params.count++] = param_;
        param_ = 0;
    }

    void finishParams() {
        if (paramStarted_) pushParam();
    }

    void collect(uint8_t b) {
        if (seq_.intermediates[0] == 0) seq_.intermediates[0] = char(b);
        else if (seq_.intermediates[1] == 0) seq_.intermediates[1] = char(b);
        else tooManyIntermediates_ = true;
    }

    void byte(uint8_t b) {
        // Transitions from anywhere.
        if (b == 0x1B) {
            endString();
            enter(State::Escape);
            return;
        }
        if (b == 0x18 || b == 0x1A) {
            // CAN and SUB cancel: whatever the string collected is dropped.
            dropString();
            state_ = State::Ground;
            return;
        }
        switch (state_) {
        case State::Ground: h_.execute(b); return;  // printable ASCII took the fast path
        case State::Escape:
            if (b < 0x20) return h_.execute(b);
            if (b >= 0x20 && b <= 0x2F) {
                collect(b);
                state_ = State::EscapeIntermediate;
                return;
            }
            if (b == 0x7F) return;
            switch (b) {
            case '[': return enter(State::CsiEntry);
            case ']': return enter(State::OscString);
            case 'P': return enter(State::DcsEntry);
            case 'X':
            case '^':
            case '_': return enter(State::IgnoreString);
            default: break;
            }
            seq_.final = char(b);
            state_ = State::Ground;
            h_.escDispatch(seq_);
            return;
        case State::EscapeIntermediate:
            if (b < 0x20) return h_.execute(b);
            if (b <= 0x2F) return collect(b);
            if (b == 0x7F) return;
            seq_.final = char(b);
            state_ = State::Ground;
            if (!tooManyIntermediates_) h_.escDispatch(seq_);
            return;
        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
        case State::CsiIgnore: return csiByte(b);
        case State::DcsEntry:
        case State::DcsParam:
        case State::DcsIntermediate:
        case State::DcsIgnore: return dcsByte(b);
        case State::DcsPassthrough:
            if (b >= 0x20 && b != 0x7F) {
                char c = char(b);
                appendBytes(&c, 1);
            }
            return;
        case State::OscString:
            if (b == 0x07) {
                endString(true);
                state_ = State::Ground;
            } else if (b >= 0x20) {
                char c = char(b);
                appendBytes(&c, 1);
            }
            return;
        case State::IgnoreString: return;
        }
    }

    // The four states of a CSI or a DCS header, whose grammar is one.
    struct HeaderStates {
        State entry, param, intermediate, ignore;
    };
    static constexpr HeaderStates kCsiHeader{State::CsiEntry, State::CsiParam, State::CsiIntermediate,
                                             State::CsiIgnore};
    static constexpr HeaderStates kDcsHeader{State::DcsEntry, State::DcsParam, State::DcsIntermediate,
                                             State::DcsIgnore};

    // One byte (0x20..0x7E) of a header outside its ignore state: a leader,
    // a parameter, an intermediate, or the final, which answers true with
    // the parameters finished and the final stored.
    bool headerByte(uint8_t b, const HeaderStates& s) {
        if (state_ == s.entry && b >= 0x3C && b <= 0x3F) {
            seq_.leader = char(b);
            state_ = s.param;
            return false;
        }
        if (state_ == s.intermediate) {
            if (b <= 0x2F) collect(b);
            else if (b <= 0x3F) state_ = s.ignore;
            else return finishHeader(b);
            return false;
        }
        if ((b >= '0' && b <= '9') || b == ':' || b == ';') {
            paramByte(b);
            state_ = s.param;
        } else if (b >= 0x3C && b <= 0x3F) {
            state_ = s.ignore;
        } else if (b <= 0x2F) {
            collect(b);
            state_ = s.intermediate;
        } else {
            return finishHeader(b);
        }
        return false;
    }

    bool finishHeader(uint8_t b) {
        finishParams();
        seq_.final = char(b);
        return true;
    }

    void csiByte(uint8_t b) {
        if (b < 0x20) return h_.execute(b);
        if (b == 0x7F) return;
        if (state_ == State::CsiIgnore) {
            if (b >= 0x40) state_ = State::Ground;
            return;
        }
        if (!headerByte(b, kCsiHeader)) return;
        state_ = State::Ground;
        if (!tooManyIntermediates_) h_.csiDispatch(seq_);
    }

    void dcsByte(uint8_t b) {
        // C0 inside a DCS header is ignored; the ignore state waits for ST.
        if (b < 0x20 || b == 0x7F || state_ == State::DcsIgnore) return;
        if (!headerByte(b, kDcsHeader)) return;
        str_.clear();
        strOverflow_ = tooManyIntermediates_;
        state_ = State::DcsPassthrough;
    }

    H& h_;
    State state_ = State::Ground;
    Sequence seq_;
    int32_t param_ = 0;
    bool paramStarted_ = false;
    bool tooManyIntermediates_ = false;
    bool strOverflow_ = false;
    std::string str_;
    uint32_t utf8Cp_ = 0;
    int utf8Need_ = 0;
    uint8_t utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
};

}  // namespace zorvik::vt
