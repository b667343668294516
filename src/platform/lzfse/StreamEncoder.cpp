// encode(): small inputs become one LZVN block, larger ones LZFSE v2
// blocks; any block that would not shrink is stored raw. "bvx$" ends it.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/LzParser.h"
#include "platform/lzfse/LzfseBlockEncoder.h"
#include "platform/lzfse/LzvnEncoder.h"

#include <algorithm>
#include <cstring>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

// Below this size LZVN's byte-aligned opcodes beat the cost of FSE tables.
constexpr size_t kLzvnThreshold = 4096;
// Too short to hold anything worth a match.
constexpr size_t kMinCompressible = 8;
// The parser indexes positions with 32-bit integers; longer inputs are
// compressed in independent segments of this size.
constexpr size_t kSegment = size_t{1} << 30;

ParserTables& tables() {
    thread_local ParserTables t;
    return t;
}

void appendRaw(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + kRawHeaderSize + input.size());
    storeLE32(out.data() + at, kRawMagic);
    storeLE32(out.data() + at + 4, static_cast<uint32_t>(input.size()));
    if (!input.empty())
        std::memcpy(out.data() + at + kRawHeaderSize, input.data(), input.size());
}

void appendLzvnOrRaw(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + kLzvnHeaderSize);
    encodeLzvnPayload(input, out, tables());
    const size_t payload = out.size() - at - kLzvnHeaderSize;
    if (payload >= input.size()) {
        out.resize(at);
        appendRaw(input, out);
        return;
    }
    storeLE32(out.data() + at, kLzvnMagic);
    storeLE32(out.data() + at + 4, static_cast<uint32_t>(input.size()));
    storeLE32(out.data() + at + 8, static_cast<uint32_t>(payload));
}

void appendLzfse(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    LzfseBlockEncoder blocks(input.data(), out);
    LzParser parser(input, {kMaxDValue, 4, 64, 6}, tables());
    parser.run([&](size_t start, uint32_t literals, uint32_t match, uint32_t distance) {
        blocks.add(start, literals, match, distance);
    });
    blocks.finish();
}

} // namespace

std::vector<uint8_t> encode(std::span<const uint8_t> input) {
    std::vector<uint8_t> out;
    try {
        out.reserve(input.size() / 2 + 64);
        if (input.size() < kMinCompressible) {
            if (!input.empty())
                appendRaw(input, out);
        } else if (input.size() < kLzvnThreshold) {
            appendLzvnOrRaw(input, out);
        } else {
            for (size_t at = 0; at < input.size(); at += kSegment)
                appendLzfse(input.subspan(at, std::min(kSegment, input.size() - at)), out);
        }
    } catch (const std::bad_alloc&) {
        throw Error("There is not enough memory to compress the data.");
    }
    const size_t at = out.size();
    out.resize(at + 4);
    storeLE32(out.data() + at, kEndOfStreamMagic);
    return out;
}

} // namespace zorvik::lzfse
