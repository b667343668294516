// decode(): walks the block headers once to learn and cap the output size,
// then decodes every block into one buffer so matches can reach back
// across block boundaries.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/BlockHeaderCodec.h"
#include "platform/lzfse/CopyKernels.h"
#include "platform/lzfse/CorruptStream.h"
#include "platform/lzfse/LzfseBlockDecoder.h"
#include "platform/lzfse/LzvnDecoder.h"

#include <cstring>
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

} // namespace

DecodeResult decode(std::span<const uint8_t> in, size_t maxOutput) {
    DecodeResult result;
    try {
        const StreamLayout layout = scan(in, maxOutput);
        std::vector<uint8_t>& out = result.bytes;
        out.resize(static_cast<size_t>(layout.rawBytes) + kCopySlack);
        uint8_t* const outBegin = out.data();
        uint8_t* dst = outBegin;
        std::vector<uint8_t> literals;
        for (const Block& b : layout.blocks) {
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
            dst += b.rawBytes;
        }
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

} // namespace zorvik::lzfse
