// LZVN payloads written opcode by opcode decode to what the opcodes say:
// literal runs of every length class copied whole or near the payload's
// end, matches of short, medium and large distances after them, and the
// decoder's wide copies never leaving bytes of their overshoot behind.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace zorvik::lzfse;
using Bytes = std::vector<uint8_t>;

// Builds a payload and, byte by byte, the output it stands for.
class PayloadBuilder {
public:
    // `history`: the output of the blocks before this one.
    explicit PayloadBuilder(Bytes history = {}) : out_(std::move(history)), history_(out_.size()) {}

    // A literal opcode (0xE0 forms) carrying `n` bytes (1 to 271).
    void literals(size_t n) {
        countOpcode(0xe0, n);
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<uint8_t>('a' + (next_++ * 7) % 26);
            payload_.push_back(b);
            out_.push_back(b);
        }
    }

    // 0-3 folded literals and a match `distance` back, in the small (under
    // 0x600), large or previous-distance form: 3 to 10 bytes with no folded
    // literal, two fewer for each one (the longer fields are other opcodes).
    void match(size_t folded, size_t length, size_t distance, bool previous = false) {
        const auto head = static_cast<uint8_t>(folded << 6 | (length - 3) << 3);
        if (previous) {
            payload_.push_back(head | 6);
        } else if (distance < 0x600) {
            payload_.push_back(static_cast<uint8_t>(head | distance >> 8));
            payload_.push_back(static_cast<uint8_t>(distance));
        } else {
            payload_.push_back(head | 7);
            payload_.push_back(static_cast<uint8_t>(distance));
            payload_.push_back(static_cast<uint8_t>(distance >> 8));
        }
        foldedBytes(folded);
        copy(previous ? previous_ : distance, length);
    }

    // 0-3 folded literals and a match of 3-34 bytes in the medium form.
    void mediumMatch(size_t folded, size_t length, size_t distance) {
        const size_t m = length - 3;
        const size_t word = distance << 2 | (m & 3);
        payload_.push_back(static_cast<uint8_t>(0xa0 | folded << 3 | m >> 2));
        payload_.push_back(static_cast<uint8_t>(word));
        payload_.push_back(static_cast<uint8_t>(word >> 8));
        foldedBytes(folded);
        copy(distance, length);
    }

    // A match at the previous distance in the 0xF0 forms (1 to 271 bytes).
    void repeat(size_t length) {
        countOpcode(0xf0, length);
        copy(previous_, length);
    }

    // The stream: one LZVN block holding the payload and its end opcode.
    Bytes stream() const {
        Bytes payload = payload_;
        payload.insert(payload.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
        Bytes b = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 0, 0, 0, 0};
        BlockFormat::storeLE32(b.data() + 4, static_cast<uint32_t>(out_.size() - history_));
        BlockFormat::storeLE32(b.data() + 8, static_cast<uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        b.insert(b.end(), {'b', 'v', 'x', '$'});
        return b;
    }
    // The output so far, history included.
    const Bytes& output() const { return out_; }

private:
    // An opcode of the 0xE0 or 0xF0 forms for a count of 1 to 271: in the
    // low nibble below 16, else in the next byte, less 16.
    void countOpcode(uint8_t base, size_t n) {
        if (n < 16) {
            payload_.push_back(static_cast<uint8_t>(base | n));
        } else {
            payload_.push_back(base);
            payload_.push_back(static_cast<uint8_t>(n - 16));
        }
    }

    void foldedBytes(size_t n) {
        // Folded literals follow the opcode's distance bytes.
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<uint8_t>('A' + (next_++ * 5) % 26);
            payload_.push_back(b);
            out_.push_back(b);
        }
    }
    void copy(size_t distance, size_t length) {
        for (size_t i = 0; i < length; ++i)
            out_.push_back(out_[out_.size() - distance]);
        previous_ = distance;
    }

    Bytes payload_;
    Bytes out_;
    size_t history_;
    size_t next_ = 0;
    size_t previous_ = 0;
};

void expectDecodes(const PayloadBuilder& b, const std::string& what) {
    const Bytes stream = b.stream();
    const DecodeResult plain = decode(stream, size_t{1} << 24);
    ASSERT_TRUE(plain.ok()) << what << ": " << plain.error;
    EXPECT_EQ(plain.bytes, b.output()) << what;
}

// Literal runs across the copy widths, at the payload's end (where the
// payload has no room to read past them) and followed by more opcodes.
TEST(LzvnPayload, LiteralRunsOfEveryLengthDecodeWholeAnywhere) {
    for (size_t n : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 100, 255, 270, 271}) {
        for (bool last : {true, false}) {
            PayloadBuilder b;
            b.literals(n);
            if (!last) {
                b.match(0, 4, std::min<size_t>(n, 3));
                b.literals(n);
                b.repeat(20);
            }
            expectDecodes(b, std::to_string(n) + (last ? " literals last" : " literals then more"));
        }
    }
}

// Every opcode form with 0-3 folded literals, distances overlapping the
// match (under 8, under 16) and far back, each form at the payload's end
// and in its middle.
TEST(LzvnPayload, MatchFormsWithFoldedLiteralsDecodeExactly) {
    for (size_t folded = 0; folded <= 3; ++folded) {
        for (size_t distance : {1, 2, 3, 7, 8, 9, 15, 16, 17, 40, 0x5ff, 0x600, 0x1234, 0x3fff, 0x4000, 0xffff}) {
            for (bool last : {true, false}) {
                PayloadBuilder b;
                // Enough output behind the cursor for the farthest distance.
                while (b.output().size() < distance)
                    b.literals(std::min<size_t>(271, distance - b.output().size()));
                const std::string what = std::to_string(folded) + " folded, distance " + std::to_string(distance);
                // Medium distances stop below 0x4000.
                if (distance < 0x4000)
                    b.mediumMatch(folded, 3 + (distance * 7) % 32, distance);
                const size_t longest = 10 - 2 * folded;
                b.match(folded, 3 + distance % (longest - 2), distance);
                if (folded > 0)
                    b.match(folded, longest, 0, true);
                b.repeat(1 + distance % 271);
                if (!last)
                    b.literals(5);
                expectDecodes(b, what + (last ? " last" : " in the middle"));
            }
        }
    }
}

// Blocks ending in a literal run, decoded each on its own and in order:
// what the wide copies write past a block never shows in the next, whose
// match reaches back into the block before it.
TEST(LzvnPayload, BlocksEndingInLiteralsLeaveTheNextBlockIntact) {
    for (size_t n : {1, 5, 16, 17, 33, 200}) {
        PayloadBuilder first;
        first.literals(40);
        first.match(0, 10, 40);
        first.literals(n);
        PayloadBuilder second(first.output());
        second.literals(n);
        second.match(2, 6, n + 30);
        second.literals(n);
        Bytes stream = first.stream();
        stream.resize(stream.size() - 4);  // without its end marker
        const Bytes tail = second.stream();
        stream.insert(stream.end(), tail.begin(), tail.end());
        for (bool shared : {false, true}) {
            const DecodeResult r = decode(stream, size_t{1} << 24, {.sharedBlocks = shared});
            ASSERT_TRUE(r.ok()) << n << ": " << r.error;
            EXPECT_EQ(r.bytes, second.output()) << n << (shared ? " shared" : " in order");
        }
    }
}

}  // namespace

namespace {

// Five blocks, each ending in a literal run whose wide copy overshoots, the
// first standing alone and each of the others either alone or reaching
// back into the one before it, in every pattern: decoded in order, shared
// out in place and into a buffer used again and again, each gives the
// output the opcodes say.
TEST(LzvnPayload, BlocksAloneOrReachingBackDecodeTheSameEveryWay) {
    DecodeBuffer reused;
    for (unsigned pattern = 0; pattern < 16; ++pattern) {
        for (size_t n : {1, 17, 40}) {
            Bytes stream, output;
            for (unsigned block = 0; block < 5; ++block) {
                PayloadBuilder b(output);
                b.literals(17);
                const bool reachesBack = block > 0 && (pattern >> (block - 1) & 1);
                b.match(0, 6, reachesBack ? 17 + 10 : 10);
                b.literals(n);
                Bytes piece = b.stream();
                piece.resize(piece.size() - 4); // without its end marker
                stream.insert(stream.end(), piece.begin(), piece.end());
                output = b.output();
            }
            stream.insert(stream.end(), {'b', 'v', 'x', '$'});
            const std::string what = "pattern " + std::to_string(pattern) + ", " + std::to_string(n) + " literals";
            for (bool shared : {false, true}) {
                const DecodeResult r = decode(stream, size_t{1} << 24, {.sharedBlocks = shared});
                ASSERT_TRUE(r.ok()) << what << ": " << r.error;
                EXPECT_EQ(r.bytes, output) << what << (shared ? " shared" : " in order");
                const auto size = decodeInto(stream, size_t{1} << 24, reused, {.sharedBlocks = shared});
                ASSERT_TRUE(std::holds_alternative<size_t>(size)) << what << ": " << std::get<std::string>(size);
                EXPECT_EQ(Bytes(reused.data.get(), reused.data.get() + std::get<size_t>(size)), output)
                    << what << (shared ? " shared" : " in order") << " into a used buffer";
            }
        }
    }
}

// Into a buffer, a stream that cannot be decoded gives decode's sentence.
TEST(LzvnPayload, DecodeIntoRefusesWhatDecodeRefuses) {
    PayloadBuilder b;
    b.literals(30);
    Bytes stream = b.stream();
    DecodeBuffer buffer;
    for (const Bytes& bad : {Bytes(stream.begin(), stream.end() - 6), Bytes{'b', 'v', 'x', '?', 0, 0}}) {
        const DecodeResult plain = decode(bad, size_t{1} << 24);
        ASSERT_FALSE(plain.ok());
        const auto into = decodeInto(bad, size_t{1} << 24, buffer);
        ASSERT_TRUE(std::holds_alternative<std::string>(into));
        EXPECT_EQ(std::get<std::string>(into), plain.error);
    }
    const auto capped = decodeInto(stream, 10, buffer);
    ASSERT_TRUE(std::holds_alternative<std::string>(capped));
    EXPECT_EQ(std::get<std::string>(capped), decode(stream, 10).error);
}

}  // namespace
