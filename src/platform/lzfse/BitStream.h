#pragma once

// The FSE payloads are bit stacks: the encoder pushes bits least
// significant first into a byte stream, the decoder pops them back from the
// end. Pushing runs forward through memory, popping runs backward.

#include "platform/lzfse/BlockFormat.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvik::lzfse {

// Pops bits from the end of [begin, end). Bits past the start of the range
// read as zero and drive the count negative, so a corrupt stream can run
// on without touching memory outside the range; callers check overrun().
class BackwardBitReader {
public:
    // `finalBits` is the header's value in [-7, 0]: minus the number of
    // zero padding bits at the top of the last byte.
    [[nodiscard]] bool init(const uint8_t* begin, const uint8_t* end, int32_t finalBits) {
        begin_ = begin;
        fastLimit_ = end - begin >= 8 ? begin + 8 : begin;
        pos_ = end;
        accum_ = 0;
        count_ = 0;
        if (finalBits > 0 || finalBits < -7)
            return false;
        if (begin == end)
            return finalBits == 0;
        const int pad = -finalBits;
        const uint8_t last = *--pos_;
        if (pad > 0 && (last >> (8 - pad)) != 0)
            return false;
        accum_ = uint64_t{last} << (56 + pad);
        count_ = 8 - pad;
        refill();
        return true;
    }

    // Tops the accumulator up to at least 56 valid bits while input remains.
    void refill() {
        if (count_ > 56 || count_ < 0)
            return;
        if (pos_ >= fastLimit_ && fastLimit_ != begin_) {
            const int bytes = (64 - count_) >> 3;
            uint64_t word;
            std::memcpy(&word, pos_ - 8, 8);
            word = le(word);
            const int keep = bytes * 8;
            word = keep == 64 ? word : (word >> (64 - keep)) << (64 - keep);
            accum_ |= word >> count_;
            pos_ -= bytes;
            count_ += keep;
            return;
        }
        while (count_ <= 56 && pos_ > begin_) {
            accum_ |= uint64_t{*--pos_} << (56 - count_);
            count_ += 8;
        }
    }

    // Pops `n` bits (n < 64), most recently pushed first.
    uint64_t pull(unsigned n) {
        const uint64_t v = (accum_ >> 1) >> (63 - n);
        accum_ <<= n;
        count_ -= static_cast<int>(n);
        return v;
    }

    [[nodiscard]] bool overrun() const { return count_ < 0; }

private:
    static uint64_t le(uint64_t v) {
        if constexpr (std::endian::native == std::endian::little)
            return v;
        else
            return __builtin_bswap64(v);
    }

    const uint8_t* begin_ = nullptr;
    const uint8_t* fastLimit_ = nullptr; // whole-word loads allowed down to here
    const uint8_t* pos_ = nullptr;
    uint64_t accum_ = 0; // valid bits are left-aligned
    int count_ = 0;
};

// Pushes bits into a caller-sized buffer that has at least 8 bytes of slack
// past everything flush() and finish() will report as written.
class ForwardBitWriter {
public:
    explicit ForwardBitWriter(uint8_t* out) : out_(out) {}

    // Caller keeps the pending count at most 64 between flushes.
    void push(uint64_t value, unsigned n) {
        accum_ |= value << count_;
        count_ += n;
    }

    void flush() {
        BlockFormat::storeLE64(out_, accum_);
        const unsigned bytes = count_ >> 3;
        out_ += bytes;
        accum_ = bytes == 0 ? accum_ : (bytes == 8 ? 0 : accum_ >> (bytes * 8));
        count_ &= 7;
    }

    // Writes the last partial byte; returns the header's bit count in [-7, 0].
    int32_t finish() {
        BlockFormat::storeLE64(out_, accum_);
        const unsigned bytes = (count_ + 7) >> 3;
        out_ += bytes;
        const int32_t bits = static_cast<int32_t>(count_) - static_cast<int32_t>(bytes * 8);
        accum_ = 0;
        count_ = 0;
        return bits;
    }

    [[nodiscard]] uint8_t* position() const { return out_; }

private:
    uint8_t* out_;
    uint64_t accum_ = 0;
    unsigned count_ = 0;
};

} // namespace zorvik::lzfse
