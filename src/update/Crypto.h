#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The digests and signatures updates are checked with (libcrypto):
// SHA-256 and Ed25519 with raw 32-byte keys. Pure functions, any thread.
namespace Crypto {

using Digest = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using PrivateKey = std::array<std::uint8_t, 32>; // the seed
using Signature = std::array<std::uint8_t, 64>;

Digest sha256(std::string_view bytes);
// A file read in pieces, never whole; none when it cannot be read or is no
// regular file (a FIFO or a device is refused, never waited on).
std::optional<Digest> sha256OfFile(const std::filesystem::path& path);
// 64 lowercase hexadecimal digits.
std::string hex(const Digest& digest);

struct KeyPair {
    PrivateKey privateKey;
    PublicKey publicKey;
};
KeyPair generateKey();
// None when the seed is not a usable key.
std::optional<PublicKey> publicKeyOf(const PrivateKey& key);
Signature sign(const PrivateKey& key, std::string_view message);
bool verify(const PublicKey& key, std::string_view message, const Signature& signature);

// Standard base64 (RFC 4648, with padding) and back; none for text that
// is not base64 of exactly N bytes. Fast enough for tens of megabytes.
std::string base64(const std::uint8_t* data, std::size_t size);
// The same, written at `out`, which has room for base64Length(size)
// characters; returns the end of what was written.
constexpr std::size_t base64Length(std::size_t size) { return 4 * ((size + 2) / 3); }
char* base64Into(char* out, const std::uint8_t* data, std::size_t size);
inline std::string base64(std::string_view bytes) {
    return base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Any length; none unless the text is standard base64 with its padding.
std::optional<std::string> decodeBase64(std::string_view text);
// The same, written at `out` (room for 3 * text.size() / 4 bytes), which may
// be text.data() itself or lie before it: the bytes are then decoded in
// place. Returns how many were written; on none, `out` holds garbage.
std::optional<std::size_t> decodeBase64Into(char* out, std::string_view text);
template <std::size_t N>
std::string base64(const std::array<std::uint8_t, N>& bytes) {
    return base64(bytes.data(), N);
}
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromBase64(std::string_view text);

// RFC 4648 base32 (A–Z, 2–7), without padding.
std::string base32(const std::uint8_t* data, std::size_t size);

} // namespace Crypto
} // namespace zorvik
