#include "update/Crypto.h"

#include "platform/LibraryFunctions.h"
#include "platform/Log.h"
#include "platform/OwnFile.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zorvik::Crypto {
namespace {

// libcrypto, opened on the first digest or signature rather than linked: it
// is large, and loading and relocating it cost every launch although a
// launch that checks no update never uses it. Never closed.
struct Library {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&RAND_bytes) randomBytes = nullptr;
    decltype(&EVP_PKEY_new_raw_private_key) newPrivateKey = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) newPublicKey = nullptr;
    decltype(&EVP_PKEY_get_raw_public_key) rawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_DigestSignInit) signInit = nullptr;
    decltype(&EVP_DigestSign) signMessage = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verifyMessage = nullptr;
};

// The library is a dependency of the installation like any linked one:
// without it the process ends, as the loader would have ended it at launch.
const Library& lib() {
    static const Library library = [] {
        Library l;
        LibraryFunctions found(ZORVIK_LIBCRYPTO);
        found.find(l.digest, "EVP_Digest");
        found.find(l.sha256, "EVP_sha256");
        found.find(l.newContext, "EVP_MD_CTX_new");
        found.find(l.freeContext, "EVP_MD_CTX_free");
        found.find(l.digestInit, "EVP_DigestInit_ex");
        found.find(l.digestUpdate, "EVP_DigestUpdate");
        found.find(l.digestFinal, "EVP_DigestFinal_ex");
        found.find(l.randomBytes, "RAND_bytes");
        found.find(l.newPrivateKey, "EVP_PKEY_new_raw_private_key");
        found.find(l.newPublicKey, "EVP_PKEY_new_raw_public_key");
        found.find(l.rawPublicKey, "EVP_PKEY_get_raw_public_key");
        found.find(l.freeKey, "EVP_PKEY_free");
        found.find(l.signInit, "EVP_DigestSignInit");
        found.find(l.signMessage, "EVP_DigestSign");
        found.find(l.verifyInit, "EVP_DigestVerifyInit");
        found.find(l.verifyMessage, "EVP_DigestVerify");
        if (const auto& failure = found.failure()) {
            Log::write("crypto", "Zorvik cannot load " ZORVIK_LIBCRYPTO ": " + *failure);
            std::abort();
        }
        return l;
    }();
    return library;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { lib().freeKey(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { lib().freeContext(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

} // namespace

Digest sha256(std::string_view bytes) {
    Digest digest{};
    unsigned int length = 0;
    lib().digest(bytes.data(), bytes.size(), digest.data(), &length, lib().sha256(), nullptr);
    return digest;
}

std::optional<Digest> sha256OfFile(const std::filesystem::path& path) {
    // Only a regular file is hashed: opened without blocking, so a FIFO or
    // a device put in its place is refused instead of waited on or read
    // without end.
    const int fd = OwnFile::openRegular(path);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    MdCtx ctx(lib().newContext());
    if (!ctx || lib().digestInit(ctx.get(), lib().sha256(), nullptr) != 1)
        return std::nullopt;
    // Left unfilled, and small enough to come from the heap: a fresh mapping
    // for every file costs more than the hashing of a small one.
    constexpr std::size_t size = 1 << 16;
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    for (;;) {
        const std::size_t n = std::fread(buffer.get(), 1, size, file.get());
        if (n > 0)
            lib().digestUpdate(ctx.get(), buffer.get(), n);
        if (n < size) {
            if (std::ferror(file.get()))
                return std::nullopt;
            break;
        }
    }
    Digest digest{};
    unsigned int length = 0;
    lib().digestFinal(ctx.get(), digest.data(), &length);
    return digest;
}

std::string hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

KeyPair generateKey() {
    for (;;) {
        PrivateKey seed{};
        if (lib().randomBytes(seed.data(), int(seed.size())) != 1)
            continue;
        if (auto pub = publicKeyOf(seed))
            return {seed, *pub};
    }
}

std::optional<PublicKey> publicKeyOf(const PrivateKey& key) {
    Pkey pkey(lib().newPrivateKey(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey)
        return std::nullopt;
    PublicKey pub{};
    std::size_t length = pub.size();
    if (lib().rawPublicKey(pkey.get(), pub.data(), &length) != 1 || length != pub.size())
        return std::nullopt;
    return pub;
}

Signature sign(const PrivateKey& key, std::string_view message) {
    Signature signature{};
    Pkey pkey(lib().newPrivateKey(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdCtx ctx(lib().newContext());
    std::size_t length = signature.size();
    if (pkey && ctx && lib().signInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1)
        lib().signMessage(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
    return signature;
}

bool verify(const PublicKey& key, std::string_view message, const Signature& signature) {
    Pkey pkey(lib().newPublicKey(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdCtx ctx(lib().newContext());
    if (!pkey || !ctx || lib().verifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return lib().verifyMessage(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each twelve bits, in memory order: half the lookups
// of one character per six bits.
constexpr std::array<std::uint16_t, 4096> base64Pairs = [] {
    std::array<std::uint16_t, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = std::uint16_t(std::uint8_t(base64Alphabet[i >> 6]) | std::uint8_t(base64Alphabet[i & 63]) << 8);
    return pairs;
}();

// For the character at position k (0-3) of a group of four: its six bits
// placed where they land in the group's three bytes, in memory order. A
// character outside the alphabet sets bit 24, which no valid one touches.
constexpr std::uint32_t invalidBase64 = 0x1000000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> base64Values = [] {
    std::array<std::array<std::uint32_t, 256>, 4> values{};
    for (auto& table : values)
        table.fill(invalidBase64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(base64Alphabet[i]);
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t v = i << (18 - 6 * k); // big-endian 24-bit group
            values[std::size_t(k)][c] = (v >> 16) | (v & 0xFF00) | (v & 0xFF) << 16;
        }
    }
    return values;
}();

std::uint32_t groupOf(const unsigned char* in) {
    return base64Values[0][in[0]] | base64Values[1][in[1]] | base64Values[2][in[2]] | base64Values[3][in[3]];
}

} // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
    std::string out(base64Length(size), '\0');
    base64Into(out.data(), data, size);
    return out;
}

char* base64Into(char* o, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    // Six bytes at a time, read as one word, written as eight characters.
    for (; i + 8 <= size; i += 6, o += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word = __builtin_bswap64(word); // the six bytes in the top 48 bits
        const std::uint64_t chars = std::uint64_t(base64Pairs[(word >> 52) & 0xFFF]) |
                                    std::uint64_t(base64Pairs[(word >> 40) & 0xFFF]) << 16 |
                                    std::uint64_t(base64Pairs[(word >> 28) & 0xFFF]) << 32 |
                                    std::uint64_t(base64Pairs[(word >> 16) & 0xFFF]) << 48;
        std::memcpy(o, &chars, 8);
    }
    for (; i + 3 <= size; i += 3, o += 4) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        const std::uint16_t first = base64Pairs[v >> 12], second = base64Pairs[v & 0xFFF];
        std::memcpy(o, &first, 2);
        std::memcpy(o + 2, &second, 2);
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16 | (rest == 2 ? std::uint32_t(data[i + 1]) << 8 : 0);
        o[0] = base64Alphabet[v >> 18];
        o[1] = base64Alphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? base64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return o;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out(text.size() / 4 * 3, '\0');
    const auto size = decodeBase64Into(out.data(), text);
    if (!size)
        return std::nullopt;
    out.resize(*size);
    return out;
}

std::optional<std::size_t> decodeBase64Into(char* out, std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return 0;
    const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* o = out;
    std::uint32_t invalid = 0;
    const std::size_t whole = text.size() - (padding ? 4 : 0);
    std::size_t i = 0;
    // Each group's three bytes go out as a four-byte word; the fourth byte
    // is overwritten by the next group, so the last group is written apart.
    // In place, a group's word ends before the next group's characters.
    for (; i + 4 < whole; i += 4, o += 3) {
        const std::uint32_t group = groupOf(in + i);
        invalid |= group;
        std::memcpy(o, &group, 4);
    }
    if (i < whole) {
        const std::uint32_t group = groupOf(in + i);
        invalid |= group;
        std::memcpy(o, &group, 3);
        o += 3;
    }
    if (padding) {
        const unsigned char* last = in + whole;
        const std::uint32_t group = base64Values[0][last[0]] | base64Values[1][last[1]] |
                                    (padding == 1 ? base64Values[2][last[2]] : 0);
        invalid |= group;
        *o++ = char(group);
        if (padding == 1)
            *o++ = char(group >> 8);
    }
    if (invalid & invalidBase64)
        return std::nullopt;
    return std::size_t(o - out);
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromBase64(std::string_view text) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != qsizetype(N))
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(decoded.decoded.begin(), decoded.decoded.end(), out.begin());
    return out;
}
template std::optional<std::array<std::uint8_t, 32>> fromBase64<32>(std::string_view);
template std::optional<std::array<std::uint8_t, 64>> fromBase64<64>(std::string_view);

std::string base32(const std::uint8_t* data, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

} // namespace zorvik::Crypto
