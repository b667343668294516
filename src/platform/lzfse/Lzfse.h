#pragma once

// LZFSE stream codec: the block stream of raw ("bvx-"), LZVN ("bvxn"),
// LZFSE v1/v2 ("bvx1"/"bvx2") blocks closed by "bvx$". Plain C++, no Qt.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvik::lzfse {

// Thrown by encode() when memory runs out; any input can be encoded.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Outcome of decode(): either the bytes, or a sentence saying why not.
struct DecodeResult {
    std::vector<uint8_t> bytes;
    std::string error; // empty on success

    [[nodiscard]] bool ok() const noexcept { return error.empty(); }
    explicit operator bool() const noexcept { return ok(); }
};

// Compresses `input` into a complete stream that ends with "bvx$". Each
// calling thread keeps its match-finder tables (about 1.3 MiB) for reuse.
// Inputs of megabytes are shared out in segments to helper threads (one
// fewer than the cores, at most seven), which keep tables of their own.
[[nodiscard]] std::vector<uint8_t> encode(std::span<const uint8_t> input);

// Decompresses a complete stream. Fails (never reads or writes out of
// bounds) on truncated or corrupt input and when the decoded size would
// exceed `maxOutput`. Bytes after the end-of-stream block are ignored.
[[nodiscard]] DecodeResult decode(std::span<const uint8_t> input, size_t maxOutput);

} // namespace zorvik::lzfse
