#pragma once

// A small reader of the Protocol Buffers wire format for messages whose
// schema we do not have. Every read is bounded by the bytes left: a corrupt
// message ends the walk at the first field that cannot be read, never past
// its end.

#include <cstdint>
#include <string_view>

namespace zorvik::ProtoWire {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

struct Field {
    std::uint64_t number = 0;
    WireType type = WireType::varint;
    std::uint64_t varint = 0;   // the value of a varint field
    std::string_view bytes;     // the payload of a length-delimited field
};

// Reads a varint of at most 10 bytes that fits 64 bits, advancing `pos`;
// false when it runs past the end or overflows.
bool readVarint(std::string_view data, std::size_t& pos, std::uint64_t& value);

// Calls `visit(const Field&)` for each field in order and stops quietly at
// the first tag, value or length it cannot read, at field number 0, and at
// group or undefined wire types.
template <class Visit>
void forEachField(std::string_view message, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::uint64_t tag = 0;
        if (!readVarint(message, pos, tag) || tag < 8) return;
        Field field;
        field.number = tag >> 3;
        switch (tag & 7) {
        case 0:
            if (!readVarint(message, pos, field.varint)) return;
            field.type = WireType::varint;
            break;
        case 1:
        case 5: {
            // A fixed-width value: 8 bytes or 4, passed over unread.
            const std::size_t width = (tag & 7) == 1 ? 8 : 4;
            if (message.size() - pos < width) return;
            pos += width;
            field.type = static_cast<WireType>(tag & 7);
            break;
        }
        case 2: {
            std::uint64_t length = 0;
            if (!readVarint(message, pos, length) || length > message.size() - pos) return;
            field.type = WireType::lengthDelimited;
            field.bytes = message.substr(pos, static_cast<std::size_t>(length));
            pos += static_cast<std::size_t>(length);
            break;
        }
        default:
            return;
        }
        visit(static_cast<const Field&>(field));
    }
}

} // namespace zorvik::ProtoWire
