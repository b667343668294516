/*
 * Generates identifiers and converts them to and from text. The bytes are kept in the order they
 * are written, so parse() reads back what toString() gives.
 */
#include "catalog/Uuid.h"

#include <random>

namespace zorvik {

Uuid Uuid::random() {
    // random_device reads the kernel's random source on Linux.
    static thread_local std::random_device device;
    Uuid u;
    // Four 32-bit draws fill the sixteen bytes, low byte first.
    for (std::size_t i = 0; i < 16; i += 4) {
        std::uint32_t r = device();
        for (std::size_t k = 0; k < 4; ++k)
            u.bytes_[i + k] = std::uint8_t(r >> (8 * k));
    }
    // The low four bits stay random: 0xa7 becomes 0x47.
    u.bytes_[6] = std::uint8_t((u.bytes_[6] & 0x0f) | 0x40); // version 4
    // The low six bits stay random: 0xff becomes 0xbf.
    u.bytes_[8] = std::uint8_t((u.bytes_[8] & 0x3f) | 0x80); // RFC 4122 variant
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Reading i + 1 stays in range: the fixed dashes leave even runs of digits, and the last
        // pair is 34 and 35.
        int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes_[byte++] = std::uint8_t(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // These count bytes; the dashes land at characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0x0f];
    }
    return out;
}

} // namespace zorvik
