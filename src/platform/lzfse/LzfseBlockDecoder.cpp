/*
 * Rebuilds one compressed LZFSE block in two passes: the whole literal stream is expanded into a
 * scratch buffer, then each L/M/D triple appends L of those literals and an M byte match to the
 * output. Both streams are read backwards through tables built from the header's frequencies,
 * starting from the states the header carries. Bit reads are checked afterwards through overrun(),
 * while literal use, output room and distance are checked before a triple's bytes are copied.
 */
#include "platform/lzfse/LzfseBlockDecoder.h"

#include "platform/lzfse/BitStream.h"
#include "platform/lzfse/CopyKernels.h"
#include "platform/lzfse/CorruptStream.h"
#include "platform/lzfse/FseTables.h"

#include <array>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

inline uint8_t decodeLiteral(const Fse::LiteralDecodeEntry* table, uint32_t& state, BackwardBitReader& in) {
    const Fse::LiteralDecodeEntry e = table[state];
    state = static_cast<uint32_t>(e.delta + static_cast<int32_t>(in.pull(e.nbits)));
    return e.symbol;
}

// One pull fetches the state bits and, below them, the value's extra bits. With valueBits 5 and
// base 28, pulling 67 (binary 10 00011) moves the state to delta + 2 and returns 28 + 3 = 31.
inline uint32_t decodeValue(const Fse::ValueDecodeEntry* table, uint32_t& state, BackwardBitReader& in) {
    const Fse::ValueDecodeEntry e = table[state];
    const uint32_t bits = static_cast<uint32_t>(in.pull(e.totalBits));
    state = static_cast<uint32_t>(e.delta + static_cast<int32_t>(bits >> e.valueBits));
    return static_cast<uint32_t>(e.base) + (bits & ((1u << e.valueBits) - 1u));
}

void decodeLiterals(const LzfseBlockHeader& h, const uint8_t* payload, uint8_t* out) {
    std::array<Fse::LiteralDecodeEntry, kLiteralStates> table;
    if (h.literalCount == 0)
        return;
    Fse::buildLiteralDecoder(h.freq.literal, kLiteralStates, table.data());

    BackwardBitReader in;
    if (!in.init(payload, payload + h.literalPayloadBytes, h.literalBits))
        throw CorruptStream("An LZFSE block's literal stream is malformed.");
    // Four interleaved states, one per literal position modulo four; kept
    // in separate locals so that they live in registers.
    uint32_t s0 = h.literalStates[0], s1 = h.literalStates[1], s2 = h.literalStates[2], s3 = h.literalStates[3];
    const Fse::LiteralDecodeEntry* const t = table.data();
    const uint32_t n = h.literalCount;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // One refill has to last for four literals, at most 10 bits each.
        in.refill();
        out[i + 0] = decodeLiteral(t, s0, in);
        out[i + 1] = decodeLiteral(t, s1, in);
        out[i + 2] = decodeLiteral(t, s2, in);
        out[i + 3] = decodeLiteral(t, s3, in);
    }
    in.refill();
    // The one to three literals left over keep the same state order as the loop. The encoder here
    // pads to a multiple of four, so its blocks skip this.
    if (i < n)
        out[i++] = decodeLiteral(t, s0, in);
    if (i < n)
        out[i++] = decodeLiteral(t, s1, in);
    if (i < n)
        out[i++] = decodeLiteral(t, s2, in);
    // A single check at the end is enough to reject a short stream, since the number of bytes
    // written depends on the literal count alone.
    if (in.overrun())
        throw CorruptStream("An LZFSE block's literal stream is truncated.");
}

} // namespace

void decodeLzfsePayload(const LzfseBlockHeader& h, const uint8_t* payload, uint8_t* outBegin, uint8_t* dst,
                        std::vector<uint8_t>& scratch) {
    scratch.resize(size_t{h.literalCount} + kCopySlack);
    uint8_t* const literals = scratch.data();
    decodeLiterals(h, payload, literals);

    std::array<Fse::ValueDecodeEntry, kLStates> lTable;
    std::array<Fse::ValueDecodeEntry, kMStates> mTable;
    std::array<Fse::ValueDecodeEntry, kDStates> dTable;
    uint8_t* const blockEnd = dst + h.rawBytes;
    if (h.matchCount > 0) {
        Fse::buildValueDecoder(h.freq.l, kLStates, kLExtraBits, kLBaseValue, lTable.data());
        Fse::buildValueDecoder(h.freq.m, kMStates, kMExtraBits, kMBaseValue, mTable.data());
        Fse::buildValueDecoder(h.freq.d, kDStates, kDExtraBits, kDBaseValue, dTable.data());

        const uint8_t* lmd = payload + h.literalPayloadBytes;
        BackwardBitReader in;
        if (!in.init(lmd, lmd + h.lmdPayloadBytes, h.lmdBits))
            throw CorruptStream("An LZFSE block's match stream is malformed.");
        uint32_t ls = h.lState, ms = h.mState, ds = h.dState;
        const uint8_t* lit = literals;
        const uint8_t* const litEnd = literals + h.literalCount;
        // The previous distance starts out unusable in every block.
        int64_t previousD = -1;
        for (uint32_t i = 0; i < h.matchCount; ++i) {
            in.refill();
            // L, M, D is the reverse of the order in which the encoder pushes them; swapping two
            // reads would hand each table the wrong bits.
            const uint32_t L = decodeValue(lTable.data(), ls, in);
            const uint32_t M = decodeValue(mTable.data(), ms, in);
            const uint32_t dValue = decodeValue(dTable.data(), ds, in);
            if (in.overrun())
                throw CorruptStream("An LZFSE block's match stream is truncated.");
            // Zero stands for the previous distance: 7, 0, 0, 9 gives 7, 7, 7, 9. A zero in the
            // first triple yields -1 and is rejected below.
            const int64_t D = dValue != 0 ? int64_t{dValue} : previousD;
            previousD = D;
            if (L > static_cast<size_t>(litEnd - lit))
                throw CorruptStream("An LZFSE block uses more literals than it holds.");
            // Widened to size_t before adding, so that the sum cannot wrap in 32 bits.
            if (size_t{L} + M > static_cast<size_t>(blockEnd - dst))
                throw CorruptStream("An LZFSE block produces more bytes than its header says.");
            if (L > 0)
                wildCopy<16>(dst, lit, L);
            dst += L;
            lit += L;
            // Checked after the literals have advanced dst, so a match may start inside them: one
            // literal at the start of the output already permits D = 1. Triples with M = 0 must
            // pass too, which is why the encoder gives them a usable distance.
            if (D <= 0 || D > dst - outBegin)
                throw CorruptStream("A match refers to data before the start of the output.");
            copyMatch(dst, static_cast<size_t>(D), M);
            dst += M;
        }
    }
    // Only the output length is compared; unused literals are no error, as the encoder's padding
    // can leave up to three.
    if (dst != blockEnd)
        throw CorruptStream("An LZFSE block produces fewer bytes than its header says.");
}

} // namespace zorvik::lzfse
