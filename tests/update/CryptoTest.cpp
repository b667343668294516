// Digests, keys and signatures, against known values where there are any.
#include "update/Crypto.h"
#include "update/ImageSignature.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace zorvik {
namespace {

TEST(Crypto, DigestsAndEncodings) {
    // The published SHA-256 test vector for "abc".
    EXPECT_EQ(Crypto::hex(Crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTemporaryDir dir;
    const std::string path = dir.filePath("big").toStdString();
    // More than one 1 MiB read, and not a whole number of them.
    const std::string bytes(3 * 1048576 + 17, 'z');
    // The unnamed stream is closed at the end of this statement, so all 3145745 bytes are in the
    // file before it is hashed: three full reads and a last one of 17 bytes.
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(Crypto::sha256OfFile(path), Crypto::sha256(bytes));
    // A missing file gives no digest at all, which keeps it apart from an empty file, whose digest
    // is a real value.
    EXPECT_EQ(Crypto::sha256OfFile(dir.filePath("none").toStdString()), std::nullopt);

    const std::uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    // No "=" padding is added. Six bytes are 48 bits, which take ten characters of five bits, the
    // last filled up with zeros; one byte is 8 bits and takes two.
    EXPECT_EQ(Crypto::base32(foobar, 6), "MZXW6YTBOI");
    EXPECT_EQ(Crypto::base32(foobar, 1), "MY");
    EXPECT_EQ(Crypto::base64(foobar, 6), "Zm9vYmFy");
}

// A FIFO or a device where a file to hash was expected is refused at once:
// neither waited on for a writer nor read without end.
TEST(Crypto, OnlyARegularFileIsHashed) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // An ASSERT, because a pipe that was never made would also hash to nothing and the check below
    // would pass without testing it.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zeros");
    std::ofstream(folder / "file", std::ios::binary) << "abc";
    // The relative target is resolved from the link's own folder, so this leads to the file
    // written above. The rule looks at what a link leads to, not at the link itself.
    std::filesystem::create_symlink("file", folder / "link");
    EXPECT_EQ(Crypto::sha256OfFile(folder / "pipe"), std::nullopt);
    EXPECT_EQ(Crypto::sha256OfFile(folder / "zeros"), std::nullopt);
    EXPECT_EQ(Crypto::sha256OfFile(folder / "link"), Crypto::sha256("abc")) << "a link to a file is hashed as before";
}

TEST(Crypto, Base64OfAnyLength) {
    // The test vectors of RFC 4648, both ways.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Crypto::base64(bytes), text);
        EXPECT_EQ(Crypto::decodeBase64(text), bytes) << text;
    }
    // The decoder is strict: padding must be complete and at the end, and blanks, line ends and
    // the "-" of the URL alphabet are refused. A caller with text from a file has to trim it
    // first.
    for (const char* refused : {"Zg", "Zg=", "Zm9", "Z===", "Zm=v", "Zm9v!", "Zm9v Zm9v", "Zm9-", "====", "Zm9v\n"})
        EXPECT_EQ(Crypto::decodeBase64(refused), std::nullopt) << refused;
    std::string all;
    // As 7 is odd, the 768 bytes run through all 256 values three times. 256 leaves 1 when divided
    // by 3, so each value also falls once on each place in a group of three.
    for (int i = 0; i < 256 * 3; ++i)
        all += char(i * 7);
    EXPECT_EQ(Crypto::decodeBase64(Crypto::base64(all)), all);
}

TEST(Crypto, Base64OfEveryLengthAndEveryBadPosition) {
    // Long texts go six bytes (eight characters) at a time: each length
    // up to a few such steps, against a plain bit-by-bit reference.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Takes three bytes as one 24-bit number and cuts it into four six-bit indexes. For "f" the
    // number is 0x660000, the first two indexes are 25 and 32, and the text is "Zg==".
    auto reference = [](const std::string& bytes) {
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 3; ++k)
                v = v << 8 | (i + k < bytes.size() ? std::uint8_t(bytes[i + k]) : 0);
            // One more character than there are bytes left in the group: 1 gives 2, 2 gives 3, and
            // 3 or more gives 4. The rest of the four become "=".
            const std::size_t chars = std::min<std::size_t>(bytes.size() - i, 3) + 1;
            for (std::size_t k = 0; k < 4; ++k)
                text += k < chars ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
        }
        return text;
    };
    std::string bytes;
    // The byte is added at the end of each turn, so `n` is the length under test, starting with
    // the empty string; 41 bytes are left for the part below.
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string text = Crypto::base64(bytes);
        EXPECT_EQ(text, reference(bytes)) << n << " bytes";
        EXPECT_EQ(Crypto::decodeBase64(text), bytes) << n << " bytes";
        bytes += char(n * 97 + 13);
    }
    // A character outside the alphabet anywhere in a long text.
    const std::string good = Crypto::base64(bytes);
    // The 41 bytes make 56 characters, the last of them "=", so a bad character is also tried in
    // the place of the padding.
    for (std::size_t at = 0; at < good.size(); ++at) {
        // '\xC3' is negative where char is signed, which would upset a table lookup by plain char;
        // '\0' shows that the text is not taken to end there.
        for (const char bad : {'!', '\0', '\xC3', '-'}) {
            std::string text = good;
            text[at] = bad;
            EXPECT_EQ(Crypto::decodeBase64(text), std::nullopt) << "at " << at << " char " << int(bad);
        }
    }
}

TEST(Crypto, KeysAndSignatures) {
    const auto pair = Crypto::generateKey();
    EXPECT_EQ(Crypto::publicKeyOf(pair.privateKey), pair.publicKey);
    const auto signature = Crypto::sign(pair.privateKey, "message");
    EXPECT_TRUE(Crypto::verify(pair.publicKey, "message", signature));
    EXPECT_FALSE(Crypto::verify(pair.publicKey, "messagE", signature));
    // Message and signature are intact here, so only the key can be the reason for the refusal.
    EXPECT_FALSE(Crypto::verify(Crypto::generateKey().publicKey, "message", signature));
    EXPECT_EQ(Crypto::fromBase64<32>(Crypto::base64(pair.publicKey)), pair.publicKey);
    // The template argument is an exact length in bytes: well-formed base64 of any other length is
    // refused, not cut short.
    EXPECT_EQ(Crypto::fromBase64<32>(Crypto::base64(signature)), std::nullopt) << "64 bytes are not a key";
    EXPECT_EQ(Crypto::fromBase64<32>("!!"), std::nullopt);
}

TEST(ImageSignature, AcceptedOnlyFromAListedKey) {
    const auto notary = Crypto::generateKey();
    const auto stranger = Crypto::generateKey();
    const std::string digest = Crypto::hex(Crypto::sha256("image"));
    // What is signed is the digest as hex text and not the image itself, so checking needs only
    // the digest.
    const std::string good = ImageSignature::make(notary.privateKey, digest);
    struct Case {
        const char* name;
        std::string signature;
        std::string digest;
        bool accepted;
    };
    // The garbled row keeps its length and stays valid base64, so it reaches the signature check;
    // the empty one does not even decode to a signature.
    const Case cases[] = {
        {"listed key", good, digest, true},
        {"blanks around", "  " + good + "\n\n", digest, true},
        {"another image", good, Crypto::hex(Crypto::sha256("other")), false},
        {"foreign key", ImageSignature::make(stranger.privateKey, digest), digest, false},
        {"garbled", "AAAA" + good.substr(4), digest, false},
        {"empty", "", digest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageSignature::accepted(c.signature, c.digest, {notary.publicKey}), c.accepted);
    }

    QTemporaryDir dir;
    const std::string keys = dir.filePath("notary-keys.json").toStdString();
    std::ofstream(keys) << "[\"" << Crypto::base64(notary.publicKey) << "\"]";
    EXPECT_EQ(ImageSignature::readKeys(keys), (std::vector<Crypto::PublicKey>{notary.publicKey}));
    // Each new stream truncates the file, so this replaces the earlier list.
    std::ofstream(keys) << "[]";
    // An empty list counts as unreadable, so a caller never gets a key list with nothing in it.
    EXPECT_EQ(ImageSignature::readKeys(keys), std::nullopt);
    std::ofstream(keys) << "[\"short\"]";
    EXPECT_EQ(ImageSignature::readKeys(keys), std::nullopt);
}

} // namespace
} // namespace zorvik
