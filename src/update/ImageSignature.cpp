/*
 * Signs an image's digest, checks such a signature and loads the public keys to check it with.
 * make and accepted both go through signedText, so the signer and the checker work on exactly the
 * same bytes. The image is not read here: callers bring its digest as hex text.
 */
#include "update/ImageSignature.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace zorvik::ImageSignature {

std::string signedText(std::string_view hexDigest) { return "zorvik-image-v1\n" + std::string(hexDigest) + "\n"; }

std::string make(const Crypto::PrivateKey& key, std::string_view hexDigest) {
    return Crypto::base64(Crypto::sign(key, signedText(hexDigest))) + "\n";
}

bool accepted(std::string_view signatureText, std::string_view hexDigest, const std::vector<Crypto::PublicKey>& keys) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // make ends its text with a newline, so both ends are trimmed down to the bare base64 before
    // decoding.
    while (!signatureText.empty() && blank(signatureText.front()))
        signatureText.remove_prefix(1);
    while (!signatureText.empty() && blank(signatureText.back()))
        signatureText.remove_suffix(1);
    const auto signature = Crypto::fromBase64<64>(signatureText);
    if (!signature)
        return false;
    const std::string text = signedText(hexDigest);
    // One matching key is enough, and an empty list accepts nothing.
    for (const auto& key : keys)
        if (Crypto::verify(key, text, *signature))
            return true;
    return false;
}

std::optional<std::vector<Crypto::PublicKey>> readKeys(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    // With exceptions turned off, broken JSON gives a discarded value, which is no array and so
    // fails the next test.
    const auto document = nlohmann::json::parse(s.str(), nullptr, false);
    if (!document.is_array() || document.empty())
        return std::nullopt;
    std::vector<Crypto::PublicKey> keys;
    for (const auto& item : document) {
        // One bad item refuses the whole list instead of leaving a shorter one.
        if (!item.is_string())
            return std::nullopt;
        const auto key = Crypto::fromBase64<32>(item.get<std::string>());
        if (!key)
            return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

} // namespace zorvik::ImageSignature
