// The byte grammar alone, through a handler that records every event.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vt/Parser.h"

namespace zorvik::vt {
namespace {

struct Recorder {
    std::vector<std::string> events;

    static std::string params(const Sequence& s) {
        std::string out;
        for (int i = 0; i < s.params.size(); ++i) {
            if (i) out += s.params.isSub(i) ? ':' : ';';
            out += std::to_string(s.params.at(i));
        }
        return out;
    }
    static std::string head(const Sequence& s) {
        std::string h;
        if (s.leader) h += s.leader;
        h += params(s);
        for (char c : s.intermediates)
            if (c) h += c;
        h += s.final;
        return h;
    }
    void printAscii(const char* s, size_t n) { events.push_back("print " + std::string(s, n)); }
    void print(char32_t cp) { events.push_back("char U+" + std::to_string(uint32_t(cp))); }
    // A run is told as its scalars one by one, as print() and printAscii()
    // would tell them: how output is batched shows in `runs` alone.
    void printRun(const char32_t* cps, size_t n) {
        ++runs;
        for (size_t i = 0; i < n; ++i) {
            if (cps[i] < 0x80) printAscii(std::string(1, char(cps[i])).c_str(), 1);
            else print(cps[i]);
        }
    }
    int runs = 0;
    void execute(uint8_t c) { events.push_back("exec " + std::to_string(c)); }
    void escDispatch(const Sequence& s) { events.push_back("esc " + head(s)); }
    void csiDispatch(const Sequence& s) { events.push_back("csi " + head(s)); }
    void oscDispatch(std::string_view d, bool bel) {
        events.push_back(std::string("osc ") + (bel ? "bel " : "st ") + std::string(d));
    }
    void dcsDispatch(const Sequence& s, std::string_view d) { events.push_back("dcs " + head(s) + " " + std::string(d)); }
};
static_assert(ParserHandler<Recorder>);

std::vector<std::string> parse(std::string_view bytes, size_t chunk = 0) {
    Recorder r;
    Parser<Recorder> p(r);
    if (chunk == 0) {
        p.feed(bytes.data(), bytes.size());
    } else {
        for (size_t i = 0; i < bytes.size(); i += chunk) p.feed(bytes.data() + i, std::min(chunk, bytes.size() - i));
    }
    return r.events;
}

using Events = std::vector<std::string>;

TEST(Parser, SequencesAndTheirParts) {
    struct Case {
        std::string in;
        Events out;
    };
    const Case cases[] = {
        {"ab\ncd", {"print ab", "exec 10", "print cd"}},
        {"\x1b[1;2H", {"csi 1;2H"}},
        {"\x1b[;5H", {"csi 0;5H"}},
        {"\x1b[?1049h", {"csi ?1049h"}},
        {"\x1b[38:2::10:20:30m", {"csi 38:2:0:10:20:30m"}},
        {"\x1b[4:3m", {"csi 4:3m"}},
        {"\x1b[2 q", {"csi 2 q"}},
        {"\x1b[?2026$p", {"csi ?2026$p"}},
        {"\x1b[1\nA", {"exec 10", "csi 1A"}},  // C0 inside a CSI runs at once
        {"\x1b" "7\x1b(0", {"esc 7", "esc (0"}},
        {"\x1b]0;title\x07", {"osc bel 0;title"}},
        {"\x1b]2;t\x1b\\", {"osc st 2;t", "esc \\"}},
        {"\x1bP$qm\x1b\\", {"dcs $q m", "esc \\"}},
        {"\x1b_apc ignored\x1b\\x", {"esc \\", "print x"}},
        {"\xc2\x9b" "5n", {"csi 5n"}},                 // C1 CSI encoded in UTF-8
        {"\xc2\x9d" "1;x\xc2\x9c", {"osc st 1;x"}},  // C1 OSC and ST
        {"\xe4\xb8\xad", {"char U+20013"}},
        {"\xff", {"char U+65533"}},
        {"\xe4\xb8" "a", {"char U+65533", "print a"}},  // truncated sequence
        {"\xed\xa0\x80", {"char U+65533", "char U+65533", "char U+65533"}},  // surrogate
        {"\x1b[1;2;3\x18" "x", {"print x"}},
        {"\x1b[1<2h", {}},  // private marker after parameters: ignored
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.out) << "input: " << testing::PrintToString(c.in);
}

// Words in other scripts and the short gaps of ASCII between them come as
// one run; a longer stretch of ASCII, or one that no character follows,
// takes the ASCII path.
TEST(Parser, TextInOtherScriptsComesInRunsWithTheSpacesBetweenItsWords) {
    const struct {
        std::string in;
        Events events;
        int runs;
    } cases[] = {
        {"中文 字, 한국\n",
         {"char U+20013", "char U+25991", "print  ", "char U+23383", "print ,", "print  ", "char U+54620",
          "char U+44397", "exec 10"},
         1},
        {"中 abcdefgh 文", {"char U+20013", "print  abcdefgh ", "char U+25991"}, 2},
        {"中 \n", {"char U+20013", "print  ", "exec 10"}, 1},
        {"中\xc2\x85文", {"char U+20013", "exec 133", "char U+25991"}, 2},  // a C1 control ends a run
    };
    for (const auto& c : cases) {
        Recorder r;
        Parser<Recorder> p(r);
        p.feed(c.in.data(), c.in.size());
        EXPECT_EQ(r.events, c.events) << c.in;
        EXPECT_EQ(r.runs, c.runs) << c.in;
    }
}

TEST(Parser, SplitFeedsGiveTheSameEvents) {
    std::string in = "x\x1b[38;5;100mab\xe4\xb8\xad\x1b]8;;http://a\x1b\\y\xf0\x9f\x98\x80";
    Events whole = parse(in);
    for (size_t chunk : {1u, 2u, 3u, 5u}) {
        Events split = parse(in, chunk);
        // ASCII runs may arrive in pieces; join adjacent prints before comparing.
        Events joined;
        for (auto& e : split) {
            if (!joined.empty() && e.rfind("print ", 0) == 0 && joined.back().rfind("print ", 0) == 0)
                joined.back() += e.substr(6);
            else joined.push_back(e);
        }
        EXPECT_EQ(joined, whole) << "chunk " << chunk;
    }
}

// Adjacent ASCII prints joined: a split feed may tell a run in pieces.
Events joinPrints(const Events& events) {
    Events joined;
    for (const auto& e : events) {
        if (!joined.empty() && e.rfind("print ", 0) == 0 && joined.back().rfind("print ", 0) == 0)
            joined.back() += e.substr(6);
        else joined.push_back(e);
    }
    return joined;
}

// Text in every length of character, with what breaks it off (stray,
// cut, overlong and surrogate sequences, C1 controls, controls, escape
// sequences, long ASCII) at random places: decoded whole, in pieces and a
// byte at a time (where no character arrives whole), the events are the
// same. Runs of characters are decoded many at a time; a byte at a time
// they go through the state machine one by one.
TEST(Parser, TextDecodesTheSameWholeInPiecesAndByteByByte) {
    const char* const pieces[] = {
        "\xe4\xb8\xad", "\xed\x95\x9c", "\xf0\x9f\x98\x80", "\xc3\xa9", "\xc2\xa0", " ", "a", ", ",
        "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf", "\xe0\xa0\x80", "\xf0\x90\x80\x80",  // each length's bounds
        "\x80", "\xbf", "\xe4\xb8", "\xf0\x9f\x98", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
        "\xf4\x90\x80\x80", "\xf5", "\xff", "\xc2\x85", "\xc2\x9b" "1m",  // malformed, C1
        "\n", "\r\n", "\t", "\x1b[31m", "\x1b]8;;x\x1b\\", "\x1b", "ordinary ascii words",
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::string in;
        const unsigned malformedOdds = 1 + seed % 40;  // some streams all but clean, for long runs
        while (in.size() < 1500) {
            unsigned pick = rng() % std::size(pieces);
            if (pick >= 12 && rng() % malformedOdds != 0) pick = rng() % 12;
            in += pieces[pick];
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Events whole = joinPrints(parse(in));
        ASSERT_EQ(joinPrints(parse(in, 1)), whole);
        ASSERT_EQ(joinPrints(parse(in, 37)), whole);
    }
}

// A string's payload keeps its printable ASCII, DEL and UTF-8 whether it
// comes whole or byte by byte, and drops C0 controls; a sequence after a
// long one starts empty.
TEST(Parser, StringPayloadsAndSequencesAfterLongOnes) {
    const struct {
        std::string in;
        Events events;
    } cases[] = {
        {"\x1b]2;a\x7f b\xc3\xa9" "c\x01" "d\x07", {"osc bel 2;a\x7f b\xc3\xa9" "cd"}},
        {"\x1b]8;id=1;file:///a/b.txt\x1b\\x", {"osc st 8;id=1;file:///a/b.txt", "esc \\", "print x"}},
        {"\x1b[1;2;3;4;5:6m\x1b(B\x1b[m", {"csi 1;2;3;4;5:6m", "esc (B", "csi m"}},
        {"\x1b[?1;2h\x1bP1$qm\x1b\\", {"csi ?1;2h", "dcs 1$q m", "esc \\"}},
        // An ESC that is no ST still ends the string.
        {"\x1b]2;t\x1b[1m", {"osc st 2;t", "csi 1m"}},
        {"\x1b]\x1b\\\x1b]\x07", {"osc st ", "esc \\", "osc bel "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.in), c.events) << c.in;
        EXPECT_EQ(parse(c.in, 1), c.events) << c.in << " byte by byte";
    }
}

// CAN and SUB inside a string cancel it: nothing it collected is
// dispatched, and the bytes after it are ordinary output again, so an ST
// that follows is only an ESC \\.
TEST(Parser, ACancelByteInsideAStringDropsTheStringUndispatched) {
    const struct {
        std::string in;
        Events events;
    } cases[] = {
        {"\x1b]2;title\x18" "x", {"print x"}},
        {"\x1b]2;title\x1a" "x", {"print x"}},
        {"\x1b]8;;http://a\x18" "x\x1b\\", {"print x", "esc \\"}},
        {"\x1b]52;c;aGk=\x1a\x07y", {"exec 7", "print y"}},
        {"\x1b]2;t\xc3\xa9\x18" "x", {"print x"}},
        {"\x1bP$qm\x18" "x\x1b\\", {"print x", "esc \\"}},
        {"\x1bP1$q\x1a" "x", {"print x"}},
        {"\x1b_apc\x18" "x", {"print x"}},
        {"\x1b^pm\x1a" "x", {"print x"}},
        {"\xc2\x9d" "2;t\x18" "x", {"print x"}},
        // A string after a cancelled one starts empty and is dispatched.
        {"\x1b]2;old\x18\x1b]2;new\x07", {"osc bel 2;new"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.in), c.events) << testing::PrintToString(c.in);
        EXPECT_EQ(parse(c.in, 1), c.events) << testing::PrintToString(c.in) << " byte by byte";
    }
}

TEST(Parser, ParameterFloodIsBounded) {
    std::string in = "\x1b[";
    for (int i = 0; i < 10000; ++i) in += "99999999;";
    in += "m";
    Events e = parse(in);
    ASSERT_EQ(e.size(), 1u);
    Recorder r;
    Parser<Recorder> p(r);
    // The count stops at the maximum and values saturate.
    std::string big = "\x1b[99999999999999H";
    p.feed(big.data(), big.size());
    EXPECT_EQ(r.events.back(), "csi 65535H");
}

// A string as long as the bound is kept and one a byte longer dropped,
// whether it comes whole or in pieces.
TEST(Parser, AnOscAtItsBoundIsKeptAndOneByteLongerDropped) {
    using P = Parser<Recorder>;
    for (const size_t extra : {size_t(0), size_t(1)}) {
        const std::string text(P::kMaxOscBytes + extra, 'x');
        const std::string in = "\x1b]" + text + "\x1b\\ok";
        for (const size_t piece : {in.size(), size_t(4096)}) {
            SCOPED_TRACE(std::to_string(extra) + " over, pieces of " + std::to_string(piece));
            const Events e = parse(in, piece);
            ASSERT_EQ(e.size(), extra == 0 ? 3u : 2u);
            if (extra == 0) EXPECT_EQ(e[0], "osc st " + text);
            EXPECT_EQ(e[e.size() - 2], "esc \\");
            EXPECT_EQ(e.back(), "print ok");
        }
    }
}

TEST(Parser, NeverEndingOscIsDroppedNotGrown) {
    Recorder r;
    Parser<Recorder> p(r);
    std::string start = "\x1b]2;";
    p.feed(start.data(), start.size());
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) p.feed(chunk.data(), chunk.size());  // 8 MiB, twice the limit
    std::string end = "\x07ok";
    p.feed(end.data(), end.size());
    EXPECT_EQ(r.events, (Events{"print ok"}));
}

}  // namespace
}  // namespace zorvik::vt
