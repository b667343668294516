// encode(): small inputs become one LZVN block, larger ones LZFSE v2
// blocks, or LZVN blocks when quick; any block that would not shrink is
// stored raw. "bvx$" ends it.
// Large inputs are cut into segments compressed on several threads at once;
// no match reaches across a segment boundary, so the stream is an ordinary
// sequence of blocks that any decoder reads.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/LzParser.h"
#include "platform/lzfse/LzfseBlockEncoder.h"
#include "platform/lzfse/LzvnEncoder.h"
#include "platform/parallel/ParallelWork.h"

#include <algorithm>
#include <cstring>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

// Below this size LZVN's byte-aligned opcodes beat the cost of FSE tables.
constexpr size_t kLzvnThreshold = 4096;
// Too short to hold anything worth a match.
constexpr size_t kMinCompressible = 8;
// From two segments on, the input is compressed in independent segments of
// EncodeOptions::segmentBytes on several threads. Each segment starts
// without history, which costs a little of the ratio at its start (0.05 %
// on a 10,000-line screen with 1 MiB segments). Segments also keep
// positions within the parser's 32 bits.
constexpr size_t kLargestSegment = size_t{1} << 30;
constexpr size_t kSmallestSegment = size_t{16} << 10;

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

void appendLzvnOrRaw(std::span<const uint8_t> input, std::vector<uint8_t>& out, bool quick = false) {
    const size_t at = out.size();
    out.resize(at + kLzvnHeaderSize);
    encodeLzvnPayload(input, out, tables(), quick);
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

void appendLzfse(std::span<const uint8_t> input, bool quick, std::vector<uint8_t>& out) {
    // Quick: LZVN's byte-aligned opcodes instead of the FSE stage, which
    // is about a third of the work here.
    if (quick) {
        appendLzvnOrRaw(input, out, true);
        return;
    }
    LzfseBlockEncoder blocks(input.data(), out);
    LzParser parser(input, {kMaxDValue, 4, 64, 6}, tables());
    parser.run([&](size_t start, uint32_t literals, uint32_t match, uint32_t distance) {
        blocks.add(start, literals, match, distance);
    });
    blocks.finish();
}

void appendLzfseShared(std::span<const uint8_t> input, size_t segment, bool quick, std::vector<uint8_t>& out) {
    const size_t count = (input.size() + segment - 1) / segment;
    std::vector<std::vector<uint8_t>> pieces(count);
    ParallelWork::run(count, [&](size_t i) {
        const size_t at = i * segment;
        std::vector<uint8_t>& piece = pieces[i];
        piece.reserve(segment / 2);
        appendLzfse(input.subspan(at, std::min(segment, input.size() - at)), quick, piece);
    });
    for (const std::vector<uint8_t>& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
}

} // namespace

void appendBlocks(std::span<const uint8_t> input, std::vector<uint8_t>& out, EncodeOptions options) {
    const size_t segment = std::clamp(options.segmentBytes, kSmallestSegment, kLargestSegment);
    try {
        if (input.size() < kMinCompressible) {
            if (!input.empty())
                appendRaw(input, out);
        } else if (input.size() < kLzvnThreshold) {
            appendLzvnOrRaw(input, out);
        } else if (input.size() >= 2 * segment) {
            appendLzfseShared(input, segment, options.quick, out);
        } else {
            appendLzfse(input, options.quick, out);
        }
    } catch (const std::bad_alloc&) {
        throw Error("There is not enough memory to compress the data.");
    }
}

void appendEnd(std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + 4);
    storeLE32(out.data() + at, kEndOfStreamMagic);
}

std::vector<uint8_t> encode(std::span<const uint8_t> input, EncodeOptions options) {
    std::vector<uint8_t> out;
    try {
        out.reserve(input.size() / 2 + 64);
    } catch (const std::bad_alloc&) {
        throw Error("There is not enough memory to compress the data.");
    }
    appendBlocks(input, out, options);
    appendEnd(out);
    return out;
}

} // namespace zorvik::lzfse
