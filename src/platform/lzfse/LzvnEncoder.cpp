#include "platform/lzfse/LzvnEncoder.h"

#include "platform/lzfse/LzParser.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zorvik::lzfse {
namespace {

constexpr uint32_t kMaxLzvnDistance = 0xffff;

// Longest first match an opcode with `literals` folded-in literals can
// carry in its three-bit M field (field values 6 and 7 are taken by other
// opcodes for one to three literals).
uint32_t maxShortMatch(uint32_t literals) {
    static constexpr uint32_t kMaxField[4] = {7, 5, 3, 1};
    return kMaxField[literals] + 3;
}

// Writes into room made up front for the longest payload the parse can
// give (see maxPayload), through a plain pointer: no check per byte.
class LzvnWriter {
public:
    LzvnWriter(const uint8_t* input, uint8_t* out) : in_(input), out_(out) {}

    void sequence(size_t literalStart, uint32_t literals, uint32_t match, uint32_t distance) {
        const uint8_t* lit = in_ + literalStart;
        // Literal opcodes for all but the last 0-3 literals, which ride
        // along with the match opcode.
        uint32_t loose = match == 0 ? literals : literals - (literals & 3);
        while (loose > 0) {
            const uint32_t n = std::min<uint32_t>(loose, 271);
            if (n >= 16) {
                *out_++ = 0xe0;
                *out_++ = static_cast<uint8_t>(n - 16);
            } else {
                *out_++ = static_cast<uint8_t>(0xe0 | n);
            }
            std::memcpy(out_, lit, n);
            out_ += n;
            lit += n;
            loose -= n;
            literals -= n;
        }
        if (match == 0)
            return;
        matchOpcode(lit, literals, match, distance);
    }

    // The end of the payload written.
    uint8_t* end() {
        static constexpr uint8_t kEnd[8] = {0x06, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(out_, kEnd, sizeof kEnd);
        return out_ + sizeof kEnd;
    }

private:
    void matchOpcode(const uint8_t* lit, uint32_t literals, uint32_t match, uint32_t distance) {
        uint32_t first;
        const uint8_t l = static_cast<uint8_t>(literals << 6);
        if (distance == previous_ && literals > 0) {
            first = std::min(match, maxShortMatch(literals));
            *out_++ = static_cast<uint8_t>(l | (first - 3) << 3 | 6);
        } else if (distance == previous_) {
            first = 0; // continues below as previous-distance matches
        } else if (distance < 0x600) {
            first = std::min(match, maxShortMatch(literals));
            *out_++ = static_cast<uint8_t>(l | (first - 3) << 3 | distance >> 8);
            *out_++ = static_cast<uint8_t>(distance);
        } else if (distance < 0x4000) {
            first = std::min<uint32_t>(match, 34);
            const uint32_t word = distance << 2 | ((first - 3) & 3);
            *out_++ = static_cast<uint8_t>(0xa0 | literals << 3 | (first - 3) >> 2);
            *out_++ = static_cast<uint8_t>(word);
            *out_++ = static_cast<uint8_t>(word >> 8);
        } else {
            first = std::min(match, maxShortMatch(literals));
            *out_++ = static_cast<uint8_t>(l | (first - 3) << 3 | 7);
            *out_++ = static_cast<uint8_t>(distance);
            *out_++ = static_cast<uint8_t>(distance >> 8);
        }
        for (uint32_t i = 0; i < literals; ++i)
            *out_++ = lit[i];
        previous_ = distance;
        for (uint32_t rest = match - first; rest > 0;) {
            const uint32_t n = std::min<uint32_t>(rest, 271);
            if (n >= 16) {
                *out_++ = 0xf0;
                *out_++ = static_cast<uint8_t>(n - 16);
            } else {
                *out_++ = static_cast<uint8_t>(0xf0 | n);
            }
            rest -= n;
        }
    }

    const uint8_t* in_;
    uint8_t* out_;
    uint32_t previous_ = 0;
};

// The longest payload for `size` input bytes. A match's opcode takes at
// least a byte less than the four or more bytes it covers, which pays for
// a one-byte literal opcode before it; a two-byte literal opcode carries at
// least 16 literals. So the payload exceeds the input by at most a byte per
// 16 bytes, plus the last literals' opcode and the end opcode.
size_t maxPayload(size_t size) { return size + size / 8 + 16; }
} // namespace

void encodeLzvnPayload(std::span<const uint8_t> input, std::vector<uint8_t>& out, ParserTables& tables, bool quick) {
    // Written first into room the thread keeps (when not large), which is
    // neither cleared nor grown, then only the payload is appended.
    constexpr size_t kKept = size_t{4} << 20;
    thread_local std::unique_ptr<uint8_t[]> kept;
    thread_local size_t keptSize = 0;
    const size_t room = maxPayload(input.size());
    std::unique_ptr<uint8_t[]> large;
    uint8_t* payload;
    if (room <= kKept) {
        if (keptSize < room) {
            kept.reset(new uint8_t[room]);
            keptSize = room;
        }
        payload = kept.get();
    } else {
        large.reset(new uint8_t[room]);
        payload = large.get();
    }
    LzvnWriter writer(input.data(), payload);
    const ParseLimits limits =
        quick ? ParseLimits{kMaxLzvnDistance, 1, 64, 8, false, 16} : ParseLimits{kMaxLzvnDistance, 64, 271, 4};
    LzParser parser(input, limits, tables);
    parser.run([&](size_t start, uint32_t literals, uint32_t match, uint32_t distance) {
        writer.sequence(start, literals, match, distance);
    });
    out.insert(out.end(), payload, writer.end());
}

} // namespace zorvik::lzfse
