#pragma once

#include "platform/lzfse/BlockFormat.h"

#include <cstdint>
#include <vector>

namespace zorvik::lzfse {

// Decodes the payload of a compressed LZFSE block (the literal stream, then
// the L/M/D stream, starting at `payload`) into exactly header.rawBytes
// bytes at `dst`. Matches may reach back to `outBegin` (earlier blocks).
// The output buffer has kCopySlack spare bytes past the block. `scratch`
// holds the literals between calls. Throws CorruptStream.
void decodeLzfsePayload(const BlockFormat::LzfseBlockHeader& header, const uint8_t* payload, uint8_t* outBegin,
                        uint8_t* dst, std::vector<uint8_t>& scratch);

} // namespace zorvik::lzfse
