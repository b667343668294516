// decode(): walks the block headers once to learn and cap the output size,
// then decodes every block into one buffer so matches can reach back
// across block boundaries (large outputs block by block on several threads
// first, see decodeShared).

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/BlockHeaderCodec.h"
#include "platform/lzfse/CopyKernels.h"
#include "platform/lzfse/CorruptStream.h"
#include "platform/lzfse/LzfseBlockDecoder.h"
#include "platform/lzfse/LzvnDecoder.h"
#include "platform/parallel/ParallelWork.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

enum class BlockKind { Raw, Lzvn, Lzfse };

struct Block {
    BlockKind kind;
    size_t payload;     // offset of the payload in the input
    size_t payloadSize; // raw and LZVN blocks
    uint32_t rawBytes;
    size_t header;      // index into the parsed LZFSE headers
};

struct StreamLayout {
    std::vector<Block> blocks;
    std::vector<LzfseBlockHeader> headers;
    uint64_t rawBytes = 0;
};

// What a block's payload can produce at most: an LZVN byte pair yields at
// most 271 bytes, an LZFSE match at most the longest match length.
uint64_t maxExpansion(const Block& b, const StreamLayout& layout) {
    switch (b.kind) {
    case BlockKind::Raw:
        return b.payloadSize;
    case BlockKind::Lzvn:
        return uint64_t{b.payloadSize} * 136;
    case BlockKind::Lzfse: {
        const LzfseBlockHeader& h = layout.headers[b.header];
        return uint64_t{h.literalCount} + uint64_t{h.matchCount} * kMaxMValue;
    }
    }
    return 0;
}

[[noreturn]] void truncated() { throw CorruptStream("The compressed data is truncated."); }

StreamLayout scan(std::span<const uint8_t> in, size_t maxOutput) {
    StreamLayout layout;
    size_t at = 0;
    for (;;) {
        if (in.size() - at < 4)
            truncated();
        const uint8_t* p = in.data() + at;
        const size_t available = in.size() - at;
        const uint32_t magic = loadLE32(p);
        if (magic == kEndOfStreamMagic)
            return layout;

        Block block{};
        switch (magic) {
        case kRawMagic:
            if (available < kRawHeaderSize)
                truncated();
            block = {BlockKind::Raw, at + kRawHeaderSize, loadLE32(p + 4), loadLE32(p + 4), 0};
            break;
        case kLzvnMagic:
            if (available < kLzvnHeaderSize)
                truncated();
            block = {BlockKind::Lzvn, at + kLzvnHeaderSize, loadLE32(p + 8), loadLE32(p + 4), 0};
            break;
        case kV1Magic:
        case kV2Magic: {
            LzfseBlockHeader header;
            const size_t headerSize =
                magic == kV1Magic ? readV1Header(p, available, header) : readV2Header(p, available, header);
            validateHeader(header);
            block = {BlockKind::Lzfse, at + headerSize,
                     size_t{header.literalPayloadBytes} + header.lmdPayloadBytes, header.rawBytes,
                     layout.headers.size()};
            layout.headers.push_back(header);
            break;
        }
        default:
            throw CorruptStream("The data is not an LZFSE stream: it has an unknown block type.");
        }
        if (block.payloadSize > in.size() - block.payload)
            truncated();
        if (block.rawBytes > maxExpansion(block, layout))
            throw CorruptStream("A block claims more output than its payload can produce.");
        layout.rawBytes += block.rawBytes;
        if (layout.rawBytes > maxOutput)
            throw CorruptStream("The decompressed data would exceed the limit of " + std::to_string(maxOutput) +
                                " bytes.");
        layout.blocks.push_back(block);
        at = block.payload + block.payloadSize;
    }
}

// Decodes block `b` at `dst`; the output from `outBegin` on is its history.
void decodeBlock(const Block& b, const StreamLayout& layout, std::span<const uint8_t> in, uint8_t* outBegin,
                 uint8_t* dst, std::vector<uint8_t>& literals) {
    const uint8_t* payload = in.data() + b.payload;
    switch (b.kind) {
    case BlockKind::Raw:
        std::memcpy(dst, payload, b.rawBytes);
        break;
    case BlockKind::Lzvn:
        decodeLzvnPayload(payload, b.payloadSize, outBegin, dst, b.rawBytes);
        break;
    case BlockKind::Lzfse:
        decodeLzfsePayload(layout.headers[b.header], payload, outBegin, dst, literals);
        break;
    }
}

// Every block is first decoded on its own, on several threads, with nothing
// before it as history: the blocks of independently compressed segments
// need none. Each is decoded in its place: the even blocks first, whose
// copies past their ends land on odd blocks still to come, then the odd
// ones, with the start of each even block after them kept aside and put
// back. A block that does reach back before its start is then decoded in
// order with all the output before it, as a one-thread decoder would.
// Each block's result is the same either way.
void decodeShared(const StreamLayout& layout, std::span<const uint8_t> in, uint8_t* outBegin) {
    const size_t count = layout.blocks.size();
    std::vector<size_t> starts(count + 1);
    for (size_t i = 0; i < count; ++i)
        starts[i + 1] = starts[i] + layout.blocks[i].rawBytes;
    std::vector<char> alone(count, 0);
    auto decodeAlone = [&](size_t i) {
        const Block& b = layout.blocks[i];
        uint8_t* const dst = outBegin + starts[i];
        std::vector<uint8_t> literals;
        try {
            decodeBlock(b, layout, in, dst, dst, literals);
        } catch (const CorruptStream&) {
            return;
        }
        alone[i] = 1;
    };
    ParallelWork::run((count + 1) / 2, [&](size_t k) { decodeAlone(2 * k); });
    // The heads of the even blocks after odd ones, as the first pass left them.
    std::vector<std::array<uint8_t, kCopySlack>> heads(count / 2);
    for (size_t k = 0; k < heads.size(); ++k)
        std::memcpy(heads[k].data(), outBegin + starts[2 * k + 2], kCopySlack);
    ParallelWork::run(count / 2, [&](size_t k) { decodeAlone(2 * k + 1); });
    for (size_t k = 0; k < heads.size(); ++k)
        std::memcpy(outBegin + starts[2 * k + 2], heads[k].data(), kCopySlack);
    std::vector<uint8_t> literals;
    for (size_t i = 0; i < count; ++i) {
        if (alone[i])
            continue;
        uint8_t* const dst = outBegin + starts[i];
        uint8_t* const end = dst + layout.blocks[i].rawBytes;
        // What the copies write past the end lands on the next block's
        // output, which may be there already: kept aside and put back.
        uint8_t next[kCopySlack];
        std::memcpy(next, end, kCopySlack);
        decodeBlock(layout.blocks[i], layout, in, outBegin, dst, literals);
        std::memcpy(end, next, kCopySlack);
    }
}

// Decodes a scanned stream at `out`, which has room for its bytes and
// kCopySlack more.
void decodeTo(const StreamLayout& layout, std::span<const uint8_t> in, uint8_t* out, DecodeOptions options) {
    // What a block's copies write past its end must stay within the next
    // block: shorter blocks than that are decoded in order.
    const auto& blocks = layout.blocks;
    const bool roomy =
        std::all_of(blocks.begin() + 1, blocks.end(), [](const Block& b) { return b.rawBytes >= kCopySlack; });
    if (options.sharedBlocks && blocks.size() > 1 && roomy) {
        decodeShared(layout, in, out);
        return;
    }
    uint8_t* dst = out;
    std::vector<uint8_t> literals;
    for (const Block& b : layout.blocks) {
        decodeBlock(b, layout, in, out, dst, literals);
        dst += b.rawBytes;
    }
}

} // namespace

DecodeResult decode(std::span<const uint8_t> in, size_t maxOutput, DecodeOptions options) {
    DecodeResult result;
    try {
        const StreamLayout layout = scan(in, maxOutput);
        std::vector<uint8_t>& out = result.bytes;
        out.resize(static_cast<size_t>(layout.rawBytes) + kCopySlack);
        decodeTo(layout, in, out.data(), options);
        out.resize(static_cast<size_t>(layout.rawBytes));
    } catch (const CorruptStream& e) {
        result.bytes = {};
        result.error = e.what();
    } catch (const std::bad_alloc&) {
        result.bytes = {};
        result.error = "There is not enough memory to decompress the data.";
    }
    return result;
}

std::variant<size_t, std::string> decodeInto(std::span<const uint8_t> in, size_t maxOutput, DecodeBuffer& buffer,
                                             DecodeOptions options) {
    try {
        const StreamLayout layout = scan(in, maxOutput);
        const size_t size = static_cast<size_t>(layout.rawBytes);
        if (buffer.capacity < size + kCopySlack) {
            buffer.data.reset();
            buffer.capacity = 0;
            buffer.data.reset(new uint8_t[size + kCopySlack]); // not cleared: every byte is written
            buffer.capacity = size + kCopySlack;
        }
        decodeTo(layout, in, buffer.data.get(), options);
        return size;
    } catch (const CorruptStream& e) {
        return std::string(e.what());
    } catch (const std::bad_alloc&) {
        return std::string("There is not enough memory to decompress the data.");
    }
}

} // namespace zorvik::lzfse
