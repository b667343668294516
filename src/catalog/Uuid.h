#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// A 128-bit identifier in its usual 8-4-4-4-12 hexadecimal text form.
// Written in upper case; read in either case.
class Uuid {
public:
    Uuid() = default; // all zero

    // A new random (version 4) identifier from the system's random source.
    static Uuid random();

    // The 36-character form with dashes, hex digits of either case;
    // anything else gives none.
    static std::optional<Uuid> parse(std::string_view text);

    // 36 characters, upper case.
    std::string toString() const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace zorvik

template <>
struct std::hash<zorvik::Uuid> {
    std::size_t operator()(const zorvik::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : u.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
