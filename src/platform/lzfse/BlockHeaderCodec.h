#pragma once

// Reading and writing the headers of compressed LZFSE blocks. The v2 header
// packs the counts into three 64-bit words and codes the frequency tables
// with a small prefix code; v1 stores everything in plain fields.

#include "platform/lzfse/BlockFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::lzfse {

// Parse a header starting at `p` with `available` bytes left in the input.
// Both return the header's size in bytes and throw CorruptStream when the
// header is truncated or malformed. The tables are not checked here.
size_t readV1Header(const uint8_t* p, size_t available, BlockFormat::LzfseBlockHeader& header);
size_t readV2Header(const uint8_t* p, size_t available, BlockFormat::LzfseBlockHeader& header);

// Checks what the payload decoders rely on: states inside their tables
// and tables that add up (an all-zero table only where nothing is coded
// with it). Throws CorruptStream otherwise.
void validateHeader(const BlockFormat::LzfseBlockHeader& header);

// Appends a v2 header for `header` to `out`; returns its size.
size_t writeV2Header(const BlockFormat::LzfseBlockHeader& header, std::vector<uint8_t>& out);

} // namespace zorvik::lzfse
