#pragma once

#include "platform/lzfse/LzParser.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::lzfse {

// Appends an LZVN payload for `input` to `out`, ending with the eight-byte
// end-of-stream opcode. Distances fit 16 bits: for small inputs, or for
// larger ones where speed matters more than size (`quick`: each match as
// found, as EncodeOptions::quick).
void encodeLzvnPayload(std::span<const uint8_t> input, std::vector<uint8_t>& out, ParserTables& tables,
                       bool quick = false);

} // namespace zorvik::lzfse
