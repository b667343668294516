#include "platform/lzfse/LzfseBlockEncoder.h"

#include "platform/lzfse/BitStream.h"
#include "platform/lzfse/BlockHeaderCodec.h"
#include "platform/lzfse/FseTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

uint32_t lSymbol(uint32_t v) {
    if (v < 16)
        return v;
    return v < 20 ? 16 : v < 28 ? 17 : v < 60 ? 18 : 19;
}

uint32_t mSymbol(uint32_t v) {
    if (v < 16)
        return v;
    return v < 24 ? 16 : v < 56 ? 17 : v < 312 ? 18 : 19;
}

// Distance symbols come in groups g of four, each spanning 2^g values from
// 4 * (2^g - 1) on.
uint32_t dSymbol(uint32_t v) {
    const uint32_t g = static_cast<uint32_t>(std::bit_width((v + 4) >> 2)) - 1;
    const uint32_t k = (v - 4 * ((1u << g) - 1)) >> g;
    return 4 * g + k;
}

template <size_t N>
struct ValueCoder {
    std::array<Fse::EncodeEntry, N> table;
    const uint8_t* extraBits;
    const int32_t* base;
    int states;

    // Bits for one value: the state bits above the value's extra bits.
    void encode(ForwardBitWriter& w, uint32_t& state, uint32_t symbol, uint32_t value) const {
        unsigned nbits = 0;
        const uint32_t stateBits = Fse::encodeSymbol(table[symbol], states, state, nbits);
        const unsigned vbits = extraBits[symbol];
        w.push(uint64_t{stateBits} << vbits | (value - static_cast<uint32_t>(base[symbol])), nbits + vbits);
    }
};

} // namespace

void LzfseBlockEncoder::add(size_t literalStart, uint32_t literalCount, uint32_t matchLength, uint32_t distance) {
    // Literal runs too long for one triple or for the room left in the
    // block go out as literal-only triples first.
    for (;;) {
        if (literals_.size() >= kMaxBlockLiterals || lmds_.size() >= kMaxBlockMatches)
            flush();
        const uint32_t room = kMaxBlockLiterals - static_cast<uint32_t>(literals_.size());
        if (literalCount <= kMaxLValue && literalCount <= room)
            break;
        const uint32_t take = std::min(kMaxLValue, room);
        push(literalStart, take, 0, 0);
        literalStart += take;
        literalCount -= take;
    }
    if (literalCount == 0 && matchLength == 0)
        return;
    uint32_t first = std::min(matchLength, kMaxMValue);
    push(literalStart, literalCount, first, distance);
    matchLength -= first;
    while (matchLength > 0) {
        if (lmds_.size() >= kMaxBlockMatches)
            flush();
        first = std::min(matchLength, kMaxMValue);
        push(0, 0, first, distance);
        matchLength -= first;
    }
}

void LzfseBlockEncoder::push(size_t literalStart, uint32_t l, uint32_t m, uint32_t distance) {
    literals_.insert(literals_.end(), input_ + literalStart, input_ + literalStart + l);
    uint32_t d;
    if (m == 0) {
        // Literals only: any distance the decoder accepts will do; the
        // repeated one costs least, and 1 is always in range after a literal.
        d = previousD_ > 0 ? 0 : 1;
    } else {
        d = int64_t{distance} == previousD_ ? 0 : distance;
    }
    if (d != 0)
        previousD_ = d;
    lmds_.push_back({l, m, d});
    blockEnd_ += size_t{l} + m;
}

void LzfseBlockEncoder::finish() { flush(); }

void LzfseBlockEncoder::flush() {
    if (blockEnd_ > blockStart_ && !writeCompressed())
        writeRaw();
    literals_.clear();
    lmds_.clear();
    previousD_ = -1;
    blockStart_ = blockEnd_;
}

void LzfseBlockEncoder::writeRaw() {
    const size_t n = blockEnd_ - blockStart_;
    const size_t at = out_.size();
    out_.resize(at + kRawHeaderSize + n);
    storeLE32(out_.data() + at, kRawMagic);
    storeLE32(out_.data() + at + 4, static_cast<uint32_t>(n));
    std::memcpy(out_.data() + at + kRawHeaderSize, input_ + blockStart_, n);
}

bool LzfseBlockEncoder::writeCompressed() {
    LzfseBlockHeader h;
    h.rawBytes = static_cast<uint32_t>(blockEnd_ - blockStart_);

    // The decoder reads literals four at a time: pad with a repeat of the
    // last one so that no new symbol enters the table.
    const uint8_t pad = literals_.empty() ? 0 : literals_.back();
    while (literals_.size() % 4 != 0)
        literals_.push_back(pad);
    h.literalCount = static_cast<uint32_t>(literals_.size());
    h.matchCount = static_cast<uint32_t>(lmds_.size());

    std::array<uint32_t, kLiteralSymbols> literalCounts{};
    for (uint8_t c : literals_)
        ++literalCounts[c];
    std::array<uint32_t, kLSymbols> lCounts{};
    std::array<uint32_t, kMSymbols> mCounts{};
    std::array<uint32_t, kDSymbols> dCounts{};
    for (const Lmd& x : lmds_) {
        ++lCounts[lSymbol(x.l)];
        ++mCounts[mSymbol(x.m)];
        ++dCounts[dSymbol(x.d)];
    }
    Fse::normalizeFrequencies(literalCounts, kLiteralStates, h.freq.literal);
    Fse::normalizeFrequencies(lCounts, kLStates, h.freq.l);
    Fse::normalizeFrequencies(mCounts, kMStates, h.freq.m);
    Fse::normalizeFrequencies(dCounts, kDStates, h.freq.d);

    // Worst case 10 bits per literal and 54 per triple, plus the 8 zero
    // bytes in front of the triples and the writers' 8 bytes of slack.
    scratch_.resize(literals_.size() * 10 / 8 + lmds_.size() * 54 / 8 + 64);
    uint8_t* const payload = scratch_.data();

    {
        std::array<Fse::EncodeEntry, kLiteralSymbols> table;
        Fse::buildEncoder(h.freq.literal, kLiteralStates, table.data());
        ForwardBitWriter w(payload);
        std::array<uint32_t, 4> s{};
        // Last group first, and within a group the last literal first: the
        // decoder pops them in the opposite order.
        for (size_t i = literals_.size(); i > 0; i -= 4) {
            for (int k = 3; k >= 0; --k) {
                unsigned nbits = 0;
                const uint32_t bits = Fse::encodeSymbol(table[literals_[i - 4 + k]], kLiteralStates, s[k], nbits);
                w.push(bits, nbits);
            }
            w.flush();
        }
        h.literalBits = w.finish();
        h.literalPayloadBytes = static_cast<uint32_t>(w.position() - payload);
        for (int k = 0; k < 4; ++k)
            h.literalStates[k] = static_cast<uint16_t>(s[k]);
    }
    {
        uint8_t* const lmdStart = payload + h.literalPayloadBytes;
        // Zero bytes in front let a decoder load whole words from the start.
        std::memset(lmdStart, 0, 8);
        ValueCoder<kLSymbols> l{{}, kLExtraBits.data(), kLBaseValue.data(), kLStates};
        ValueCoder<kMSymbols> m{{}, kMExtraBits.data(), kMBaseValue.data(), kMStates};
        ValueCoder<kDSymbols> d{{}, kDExtraBits.data(), kDBaseValue.data(), kDStates};
        Fse::buildEncoder(h.freq.l, kLStates, l.table.data());
        Fse::buildEncoder(h.freq.m, kMStates, m.table.data());
        Fse::buildEncoder(h.freq.d, kDStates, d.table.data());
        ForwardBitWriter w(lmdStart + 8);
        uint32_t ls = 0, ms = 0, ds = 0;
        for (size_t i = lmds_.size(); i > 0; --i) {
            const Lmd& x = lmds_[i - 1];
            d.encode(w, ds, dSymbol(x.d), x.d);
            m.encode(w, ms, mSymbol(x.m), x.m);
            l.encode(w, ls, lSymbol(x.l), x.l);
            w.flush();
        }
        h.lmdBits = w.finish();
        h.lmdPayloadBytes = static_cast<uint32_t>(w.position() - lmdStart);
        h.lState = static_cast<uint16_t>(ls);
        h.mState = static_cast<uint16_t>(ms);
        h.dState = static_cast<uint16_t>(ds);
    }

    const size_t at = out_.size();
    const size_t headerSize = writeV2Header(h, out_);
    const size_t payloadSize = size_t{h.literalPayloadBytes} + h.lmdPayloadBytes;
    if (headerSize + payloadSize >= kRawHeaderSize + h.rawBytes) {
        out_.resize(at);
        return false;
    }
    out_.insert(out_.end(), payload, payload + payloadSize);
    return true;
}

} // namespace zorvik::lzfse
