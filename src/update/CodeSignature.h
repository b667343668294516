#pragma once

#include "update/Crypto.h"
#include "update/UpdateError.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <variant>

namespace zorvik {

// The signature of an application bundle ("Zorvik.app"). A signed bundle
// holds "Contents/_CodeSignature/CodeResources", a JSON listing of every
// file and link in the bundle (SHA-256 and executable bit, or the link's
// target) with the signing identifier and the Ed25519 public key, and
// "CodeSignature", the base64 signature over exactly those bytes. The team
// is derived from the key, never read. A bundle without the folder is
// unsigned: its identity is its identifier with no team. Any thread; reads
// (and hashes) the whole bundle.
namespace CodeSignature {

struct Identity {
    std::string identifier;     // never empty
    std::string teamIdentifier; // empty when unsigned
    bool operator==(const Identity&) const = default;
};

// The identity of a valid bundle, else signatureUnreadable with the first
// problem found ("<path> was changed after signing").
std::variant<Identity, UpdateError> read(const std::filesystem::path& bundle);

// The identity of a validly signed bundle with the signed SHA-256 (64
// hexadecimal digits) of the file at `relative` ("Contents/bin/zorvik");
// an unsigned bundle or a file the signature does not list is
// signatureUnreadable like any other fault.
struct SignedEntry {
    Identity identity;
    std::string sha256;
};
std::variant<SignedEntry, UpdateError> readEntry(const std::filesystem::path& bundle, const std::string& relative);

// The first ten characters of base32(SHA-256(key)).
std::string teamIdentifier(const Crypto::PublicKey& key);

// Lists the bundle as it is now and signs it under `identifier` (which
// must be its CFBundleIdentifier to read back as valid). Replaces any
// earlier signature. Throws std::runtime_error with a sentence when the
// bundle holds something that cannot be signed.
void sign(const std::filesystem::path& bundle, const std::string& identifier, const Crypto::PrivateKey& key);

} // namespace CodeSignature
} // namespace zorvik
