// Tens of megabytes of random and structured-random input, with resizes in
// between; after every chunk the terminal must still be internally sound,
// its memory bounded and every single reply short.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

// Builds terminal input from fixed seeds, feeds it and checks limits, so a failing run can be
// repeated. Generator makes the whole input first, as raw bytes or as pieces of text and escape
// sequences; feedAndCheck then cuts it into chunks, resizes now and then from a second random
// source, and stops at the first broken limit. BoundedDelegate receives the answers meanwhile and
// keeps the size of the longest one for those checks. The last test does without these helpers: it
// writes its own colours and links in one call and looks at the style table afterwards.
struct BoundedDelegate : TerminalDelegate {
    size_t largestReply = 0;
    size_t replies = 0;
    void sendToChild(std::string_view b) override {
        largestReply = std::max(largestReply, b.size());
        ++replies;
    }
    // Grants every clipboard read, so that such a query sends a reply to be measured; the default
    // delegate refuses and sends nothing.
    std::optional<std::string> clipboardRead(std::string_view) override { return std::string("clip"); }
};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    std::string randomBytes(size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = char(rng_());
        return s;
    }

    // Adds whole pieces until n is reached, so the result can run past n by part of the last one.
    std::string structured(size_t n) {
        std::string s;
        while (s.size() < n) piece(s);
        return s;
    }

private:
    uint32_t pick(uint32_t n) { return rng_() % n; }
    // Gives empty parameters, small ones, and raw 32-bit values up to 4294967295, more than a
    // 32-bit int holds.
    std::string num() {
        switch (pick(6)) {
        case 0: return "";
        case 1: return std::to_string(pick(3));
        case 2: return std::to_string(pick(300));
        case 3: return std::to_string(pick(70000));
        case 4: return std::to_string(rng_());
        default: return std::to_string(pick(30));
        }
    }
    // `max` itself is not reached: params(8) gives none to seven parameters. About one separator
    // in five is a colon, which marks a subparameter.
    std::string params(int max) {
        std::string p;
        int n = int(pick(uint32_t(max)));
        for (int i = 0; i < n; ++i) {
            if (i) p += pick(5) ? ';' : ':';
            p += num();
        }
        return p;
    }

    void piece(std::string& s) {
        static const char* const kText[] = {"hello ", "wörld ", "中文字 ", "😀", "👨‍👩‍👧", "e\xcc\x81", "❤️",
                                            "\xe2\x80\x8b", "🇩🇪", "\xff\xfe", "\xc2\x9b", "\xc2\x9d"};
        static const char kFinals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghlmnqrstuxy";
        static const char* const kOsc[] = {"0", "1", "2", "4", "7", "8", "10", "11", "12", "52", "104", "110", "111", "112", "1337", "999"};
        static const int kModes[] = {1, 3, 4, 5, 6, 7, 9, 12, 25, 40, 45, 47, 66, 67, 69, 1000, 1002, 1003, 1004, 1005,
                                     1006, 1007, 1015, 1016, 1047, 1048, 1049, 2004, 2026};
        switch (pick(14)) {
        case 0:
        case 1: {
            int n = int(pick(200));
            for (int i = 0; i < n; ++i) s += char(' ' + pick(95));
            break;
        }
        case 2: s += kText[pick(std::size(kText))]; break;
        // The 32 control bytes include ESC, CAN and SUB, which can start a sequence or cancel one
        // left open.
        case 3: s += char(pick(32)); break;
        case 4: {  // CSI with random parts
            s += "\x1b[";
            if (pick(3) == 0) s += "?>=<"[pick(4)];
            s += params(8);
            if (pick(6) == 0) s += " $!\"*'"[pick(6)];
            s += kFinals[pick(sizeof(kFinals) - 1)];
            break;
        }
        case 5: {  // SGR
            s += "\x1b[" + params(12) + "m";
            break;
        }
        case 6: {  // modes
            s += std::string("\x1b[") + (pick(4) ? "?" : "") + std::to_string(kModes[pick(std::size(kModes))]) +
                 (pick(2) ? "h" : "l");
            break;
        }
        case 7: {  // regions
            // The two bounds are drawn apart, so zeros, reversed pairs such as 30;5 and lines
            // below the screen can come up.
            s += "\x1b[" + std::to_string(pick(40)) + ";" + std::to_string(pick(40)) + (pick(2) ? "r" : "s");
            break;
        }
        case 8: {  // OSC
            s += std::string("\x1b]") + kOsc[pick(std::size(kOsc))] + ";";
            switch (pick(5)) {
            case 0: s += "?"; break;
            case 1: s += std::to_string(pick(300)) + ";?"; break;
            case 2: s += "id=" + num() + ";http://example.com/" + num(); break;
            case 3: s += "c;" + std::string(pick(200), 'A'); break;
            default: s += "rgb:" + num() + "/ff/00"; break;
            }
            s += pick(2) ? "\x07" : "\x1b\\";
            break;
        }
        case 9: {  // DCS
            static const char* const kReq[] = {"m", "r", "s", " q", "\"q", "\"p", "x"};
            s += std::string("\x1bP$q") + kReq[pick(std::size(kReq))] + "\x1b\\";
            break;
        }
        case 10: s += "\x1b[" + params(7) + "*y"; break;  // checksum
        case 11: s += std::string("\x1b") + "78DEHMNOc=>()*#"[pick(15)] + char('0' + pick(10)); break;
        // Asks for up to 19,999 repeats, more than the 14,000 cells of the largest screen
        // feedAndCheck sets (200 x 70).
        case 12: s += "\x1b[" + std::to_string(pick(20000)) + "b"; break;  // REP
        default: s += "\x1b[" + num() + ";" + num() + "H"; break;
        }
    }

    std::mt19937 rng_;
};

void feedAndCheck(Terminal& t, BoundedDelegate& d, const std::string& data, std::mt19937& rng) {
    constexpr size_t kChunk = 64 << 10;
    // A cut can fall inside a sequence or a UTF-8 character, so the terminal has to carry its
    // state into the next feed, at times across a resize.
    for (size_t i = 0; i < data.size(); i += kChunk) {
        t.feed(std::string_view(data).substr(i, kChunk));
        // The 1 + keeps at least one column and one row. 16 MiB make 256 chunks, so about 32
        // resizes.
        if (rng() % 8 == 0) t.resize(int(1 + rng() % 200), int(1 + rng() % 70));
        // A failed ASSERT leaves only this function; the calling test goes on with its next line.
        ASSERT_EQ(t.checkInvariants(), "") << "after byte " << i;
        ASSERT_LT(t.memoryStats().bytes, size_t(96) << 20) << "memory grows without bound";
        ASSERT_LE(d.largestReply, size_t(64) << 10) << "a reply grows without bound";
    }
}

TEST(Robustness, RandomBytes) {
    Terminal t({80, 24, 1000});
    BoundedDelegate d;
    t.setDelegate(&d);
    Generator g(11);
    std::mt19937 rng(12);
    feedAndCheck(t, d, g.randomBytes(16u << 20), rng);
}

TEST(Robustness, StructuredRandomSequences) {
    Terminal t({80, 24, 1000});
    BoundedDelegate d;
    t.setDelegate(&d);
    Generator g(21);
    std::mt19937 rng(22);
    feedAndCheck(t, d, g.structured(24u << 20), rng);
    // With no replies at all, largestReply would stay 0 and its limit would hold without testing
    // anything.
    EXPECT_GT(d.replies, 0u);
    // Everything still readable after the storm.
    t.setSelection({0, 0}, {t.cols() - 1, t.lineCount() - 1});
    EXPECT_FALSE(t.exportText(BufferKind::Normal).empty() && t.selectedText().size() > 0);
}

TEST(Robustness, UnboundedStylesAndLinksStayBounded) {
    // Every word a new truecolour and a new link: the tables must reuse ids
    // instead of growing, and cells must never point at freed entries.
    // 80 x 224 cells hold at most 17,920 pens and as many links: reclaiming
    // keeps those, and waits for half as many new entries plus both screens
    // and 65,536 before it runs again.
    Terminal t({80, 24, 200});
    std::string s;
    std::mt19937 rng(31);
    // Ten two-cell words a line make some 30,000 lines, of which 224 are kept, so most entries
    // lose their last cell. Each link stays open for three words.
    for (int i = 0; i < 300000; ++i) {
        s += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
             std::to_string(rng() % 256) + "m";
        if (i % 3 == 0) s += "\x1b]8;;http://x/" + std::to_string(i) + "\x1b\\";
        s += "w ";
        if (i % 10 == 0) s += "\r\n";
    }
    t.feed(s);
    EXPECT_EQ(t.checkInvariants(), "");
    // The sum is 53,760 + 3,840 + 65,536 + 1 = 123,137, well below the nearly 300,000 different
    // colours written, so it holds only if entries are reclaimed.
    EXPECT_LE(t.styleCount(), size_t(2 * 80 * 224 * 3 / 2 + 2 * 80 * 24 + 65'536 + 1));
}

}  // namespace
}  // namespace zorvik::vt
