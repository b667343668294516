#include "platform/lzfse/LzvnEncoder.h"

#include "platform/lzfse/LzParser.h"

#include <algorithm>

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

class LzvnWriter {
public:
    LzvnWriter(const uint8_t* input, std::vector<uint8_t>& out) : in_(input), out_(out) {}

    void sequence(size_t literalStart, uint32_t literals, uint32_t match, uint32_t distance) {
        const uint8_t* lit = in_ + literalStart;
        // Literal opcodes for all but the last 0-3 literals, which ride
        // along with the match opcode.
        uint32_t loose = match == 0 ? literals : literals - (literals & 3);
        while (loose > 0) {
            const uint32_t n = std::min<uint32_t>(loose, 271);
            if (n >= 16) {
                out_.push_back(0xe0);
                out_.push_back(static_cast<uint8_t>(n - 16));
            } else {
                out_.push_back(static_cast<uint8_t>(0xe0 | n));
            }
            out_.insert(out_.end(), lit, lit + n);
            lit += n;
            loose -= n;
            literals -= n;
        }
        if (match == 0)
            return;
        matchOpcode(lit, literals, match, distance);
    }

    void end() { out_.insert(out_.end(), {0x06, 0, 0, 0, 0, 0, 0, 0}); }

private:
    void matchOpcode(const uint8_t* lit, uint32_t literals, uint32_t match, uint32_t distance) {
        uint32_t first;
        const uint8_t l = static_cast<uint8_t>(literals << 6);
        if (distance == previous_ && literals > 0) {
            first = std::min(match, maxShortMatch(literals));
            out_.push_back(static_cast<uint8_t>(l | (first - 3) << 3 | 6));
        } else if (distance == previous_) {
            first = 0; // continues below as previous-distance matches
        } else if (distance < 0x600) {
            first = std::min(match, maxShortMatch(literals));
            out_.push_back(static_cast<uint8_t>(l | (first - 3) << 3 | distance >> 8));
            out_.push_back(static_cast<uint8_t>(distance));
        } else if (distance < 0x4000) {
            first = std::min<uint32_t>(match, 34);
            const uint32_t word = distance << 2 | ((first - 3) & 3);
            out_.push_back(static_cast<uint8_t>(0xa0 | literals << 3 | (first - 3) >> 2));
            out_.push_back(static_cast<uint8_t>(word));
            out_.push_back(static_cast<uint8_t>(word >> 8));
        } else {
            first = std::min(match, maxShortMatch(literals));
            out_.push_back(static_cast<uint8_t>(l | (first - 3) << 3 | 7));
            out_.push_back(static_cast<uint8_t>(distance));
            out_.push_back(static_cast<uint8_t>(distance >> 8));
        }
        out_.insert(out_.end(), lit, lit + literals);
        previous_ = distance;
        for (uint32_t rest = match - first; rest > 0;) {
            const uint32_t n = std::min<uint32_t>(rest, 271);
            if (n >= 16) {
                out_.push_back(0xf0);
                out_.push_back(static_cast<uint8_t>(n - 16));
            } else {
                out_.push_back(static_cast<uint8_t>(0xf0 | n));
            }
            rest -= n;
        }
    }

    const uint8_t* in_;
    std::vector<uint8_t>& out_;
    uint32_t previous_ = 0;
};

} // namespace

void encodeLzvnPayload(std::span<const uint8_t> input, std::vector<uint8_t>& out, ParserTables& tables, bool quick) {
    LzvnWriter writer(input.data(), out);
    const ParseLimits limits =
        quick ? ParseLimits{kMaxLzvnDistance, 4, 64, 6, false, 4} : ParseLimits{kMaxLzvnDistance, 64, 271, 4};
    LzParser parser(input, limits, tables);
    parser.run([&](size_t start, uint32_t literals, uint32_t match, uint32_t distance) {
        writer.sequence(start, literals, match, distance);
    });
    writer.end();
}

} // namespace zorvik::lzfse
