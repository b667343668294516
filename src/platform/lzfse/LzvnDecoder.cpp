#include "platform/lzfse/LzvnDecoder.h"

#include "platform/lzfse/CopyKernels.h"
#include "platform/lzfse/CorruptStream.h"

#include <cstring>

namespace zorvik::lzfse {

namespace {

[[noreturn]] void lzvnTruncated() { throw CorruptStream("An LZVN block is truncated."); }
[[noreturn]] void lzvnOverlong() { throw CorruptStream("An LZVN block produces more bytes than its header says."); }
[[noreturn]] void lzvnUndefined() { throw CorruptStream("An LZVN block holds an undefined opcode."); }

} // namespace

// Opcode map (first byte):
//   LLMMMDDD  small distance: L literals (0-3), match M+3, distance DDD:next byte
//   LLMMM110  previous distance (not with L = 0: those bytes are eos, nop, undefined)
//   LLMMM111  large distance: two bytes, little endian
//   101LLMMM  medium distance: two bytes, low 2 bits extend M, upper 14 the distance
//   1110LLLL  literals (0xE0: next byte + 16), 1111MMMM  previous-distance match
//   (0xF0: next byte + 16). 0x70-0x7F and 0xD0-0xDF are undefined.
void decodeLzvnPayload(const uint8_t* src, size_t size, uint8_t* outBegin, uint8_t* dst, size_t rawBytes) {
    // One loop on locals: every opcode is read into a literal count, a
    // match length and a distance, then the literals and the match are
    // copied, checked the same way for every opcode.
    const uint8_t* const srcEnd = src + size;
    uint8_t* const dstEnd = dst + rawBytes;
    size_t previousD = 0;

    for (;;) {
        if (src == srcEnd)
            lzvnTruncated();
        const uint8_t op = *src;
        const unsigned hi = op >> 4;
        size_t literals = 0, match = 0, distance = previousD;
        if (hi == 0x7 || hi == 0xd) {
            lzvnUndefined();
        } else if ((op & 0xe0) == 0xa0) {
            // 101LLMMM: medium distance, two more bytes.
            if (srcEnd - src < 3)
                lzvnTruncated();
            const unsigned word = src[1] | unsigned{src[2]} << 8;
            literals = (op >> 3) & 3;
            match = ((op & 7u) << 2 | (word & 3u)) + 3;
            distance = word >> 2;
            src += 3;
        } else if (hi >= 0xe) {
            // 1110LLLL literals, 1111MMMM a match at the previous distance.
            size_t n = op & 15;
            if (n == 0) {
                if (srcEnd - src < 2)
                    lzvnTruncated();
                n = size_t{src[1]} + 16;
                src += 2;
            } else {
                ++src;
            }
            (hi == 0xe ? literals : match) = n;
        } else {
            // LLMMMDDD: 0-3 literals, a match of 3-10 and the distance.
            if (op == 0x06)
                break; // end of stream
            if (op == 0x0e || op == 0x16) {
                ++src;
                continue;
            }
            literals = op >> 6;
            match = ((op >> 3) & 7u) + 3;
            switch (op & 7) {
            case 6:
                if (op < 0x40)
                    lzvnUndefined();
                src += 1;
                break;
            case 7:
                if (srcEnd - src < 3)
                    lzvnTruncated();
                distance = src[1] | size_t{src[2]} << 8;
                src += 3;
                break;
            default:
                if (srcEnd - src < 2)
                    lzvnTruncated();
                distance = size_t{op & 7u} << 8 | src[1];
                src += 2;
                break;
            }
        }
        if (literals > 0) {
            const size_t room = static_cast<size_t>(srcEnd - src);
            if (room < literals)
                lzvnTruncated();
            if (literals > static_cast<size_t>(dstEnd - dst))
                lzvnOverlong();
            // The output keeps kCopySlack spare bytes; the payload is read
            // past the literals only when it goes on that far.
            if (room >= literals + 16)
                wildCopy<16>(dst, src, literals);
            else
                std::memcpy(dst, src, literals);
            src += literals;
            dst += literals;
        }
        if (match > 0) {
            if (distance == 0 || distance > static_cast<size_t>(dst - outBegin))
                throw CorruptStream("A match refers to data before the start of the output.");
            if (match > static_cast<size_t>(dstEnd - dst))
                lzvnOverlong();
            copyMatch(dst, distance, match);
            dst += match;
            previousD = distance;
        }
    }
    if (dst != dstEnd)
        throw CorruptStream("An LZVN block produces fewer bytes than its header says.");
}

} // namespace zorvik::lzfse
