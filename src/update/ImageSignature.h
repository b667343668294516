#pragma once

#include "update/Crypto.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The signature beside an update image ("<image>.sig"): base64 Ed25519
// over "zorvik-image-v1\n" + the image's SHA-256 in hex + "\n", made with
// a key the running bundle's "notary-keys.json" (a JSON array of base64
// public keys) lists. Any thread.
namespace ImageSignature {

std::string signedText(std::string_view hexDigest);
std::string make(const Crypto::PrivateKey& key, std::string_view hexDigest);

// Whether `signatureText` (surrounding blanks ignored) signs `hexDigest`
// under one of `keys`.
bool accepted(std::string_view signatureText, std::string_view hexDigest, const std::vector<Crypto::PublicKey>& keys);

// The keys of a notary-keys.json; none when it cannot be read, is not an
// array of keys, or lists none.
std::optional<std::vector<Crypto::PublicKey>> readKeys(const std::filesystem::path& path);

} // namespace ImageSignature
} // namespace zorvik
