#pragma once

// LZFSE stream codec: the block stream of raw ("bvx-"), LZVN ("bvxn"),
// LZFSE v1/v2 ("bvx1"/"bvx2") blocks closed by "bvx$". Plain C++, no Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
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

// Large inputs are compressed in independent segments of this many bytes,
// from two segments on. Smaller segments share out better and let the
// decoder take the blocks on several threads (see decode), at a little of
// the ratio (about 1 % at 128 KiB on a long screen's text).
//
// `quick` takes each match as found, without looking a byte further on
// for a longer one, tries only the last position that began with the same
// eight bytes (no chains of older ones), remembers only some of the
// positions a match covers, and writes LZVN blocks (no entropy stage,
// distances within 64 KiB): well under half the work, at about half as
// much again in size on a long screen's text, and quicker to decode. For
// data compressed while someone waits.
struct EncodeOptions {
    size_t segmentBytes = size_t{1} << 20;
    bool quick = false;
};

// Compresses `input` into a complete stream that ends with "bvx$". Each
// calling thread keeps its match-finder tables (about 1.3 MiB) for reuse.
// Large inputs are shared out in segments to helper threads (one fewer than
// the cores, at most seven), which keep tables of their own.
[[nodiscard]] std::vector<uint8_t> encode(std::span<const uint8_t> input, EncodeOptions options = {});

// A stream made in pieces: each piece's blocks (appendBlocks) in order,
// then the end (appendEnd). No match reaches across a piece's edges, so
// pieces may be compressed on different threads at once, each as soon as
// it is written; the stream decodes to the pieces end to end.
void appendBlocks(std::span<const uint8_t> piece, std::vector<uint8_t>& out, EncodeOptions options = {});
void appendEnd(std::vector<uint8_t>& out);

struct DecodeOptions {
    // The stream most likely comes from encoding in small segments: its
    // blocks are first decoded each on its own on several threads, and only
    // those that reach back before their start again in order. The bytes
    // are the same either way; for a stream whose blocks depend on each
    // other it is only slower.
    bool sharedBlocks = false;
};

// Decompresses a complete stream. Fails (never reads or writes out of
// bounds) on truncated or corrupt input and when the decoded size would
// exceed `maxOutput`. Bytes after the end-of-stream block are ignored.
[[nodiscard]] DecodeResult decode(std::span<const uint8_t> input, size_t maxOutput, DecodeOptions options = {});

// Room decodeInto writes into. It is never cleared (every byte of the result
// is written) and kept for the next call that is given it.
struct DecodeBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
};

// The same as decode, into `buffer`, grown (never shrunk) when the bytes do
// not fit: the decoded size, whose bytes start at buffer.data, or the
// sentence saying why not (the buffer's content is then undefined).
[[nodiscard]] std::variant<size_t, std::string> decodeInto(std::span<const uint8_t> input, size_t maxOutput,
                                                           DecodeBuffer& buffer, DecodeOptions options = {});

} // namespace zorvik::lzfse
