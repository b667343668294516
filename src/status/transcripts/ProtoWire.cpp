#include "status/transcripts/ProtoWire.h"

namespace zorvik::ProtoWire {

bool readVarint(std::string_view data, std::size_t& pos, std::uint64_t& value) {
    std::uint64_t result = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= data.size()) return false;
        const auto byte = static_cast<std::uint8_t>(data[pos++]);
        // The tenth byte carries only the top bit of a 64-bit value.
        if (i == 9 && byte > 1) return false;
        result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            value = result;
            return true;
        }
    }
    return false;
}

} // namespace zorvik::ProtoWire
