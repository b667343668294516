/*
 * Signs an application folder and checks such signatures. CodeResources lists the bundle's files
 * as JSON, together with an identifier and the public key; CodeSignature holds the signature over
 * that file's exact bytes. sign builds the list with listing, and verified builds it again to
 * compare, so a change to listing's entries makes bundles signed earlier fail. Helpers throw a
 * sentence, which read and readEntry turn into SignatureUnreadable, while sign lets it reach its
 * caller. A match shows that a bundle fits the key it carries; whose key that is must be judged
 * from the team identifier.
 */
#include "update/CodeSignature.h"

#include "catalog/PrivateFile.h"
#include "platform/InfoPlist.h"
#include "platform/OwnFile.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>


#include <stdexcept>
#include <sys/stat.h>

namespace zorvik::CodeSignature {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path signatureFolder = fs::path("Contents") / "_CodeSignature";

// The bundle's files and links as CodeResources lists them, keyed by their
// path inside the bundle. Throws a sentence for anything that may not be
// in a bundle: a special file, or a link that leaves the bundle.
json listing(const fs::path& bundle) {
    json files = json::object();
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
    if (ec)
        throw std::runtime_error(bundle.string() + " cannot be read: " + ec.message());
    // Resolved links are compared with the canonical root, because a bundle that is itself reached
    // through a link would otherwise seem to have its own files outside.
    const fs::path root = fs::canonical(bundle, ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            throw std::runtime_error(bundle.string() + " cannot be read: " + ec.message());
        const fs::path relative = it->path().lexically_relative(bundle);
        if (relative == signatureFolder) {
            // The signature's files can't be part of the list they are made from; sign writes them
            // after listing has run.
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = relative.generic_string();
        struct stat st {};
        // lstat describes the link itself, so a link is recorded as a link and not as the file it
        // leads to.
        if (::lstat(it->path().c_str(), &st) != 0)
            throw std::runtime_error(name + " cannot be read");
        // Folders are entered but get no entry; they show only in the paths of the files inside
        // them.
        if (S_ISDIR(st.st_mode))
            continue;
        if (S_ISLNK(st.st_mode)) {
            // Judged both by its text and by where it leads through any
            // links on the way.
            const fs::path target = fs::read_symlink(it->path(), ec);
            // In Contents/a, a link to ../b gives Contents/b and stays inside, while one to
            // ../../../x gives ../x and is refused.
            const fs::path lexical = (relative.parent_path() / target).lexically_normal();
            // weakly_canonical allows a target that does not exist, so a dangling link is judged
            // by the part of its path that does.
            const fs::path resolved = fs::weakly_canonical(it->path(), ec).lexically_relative(root);
            if (ec || target.is_absolute() || lexical.empty() || *lexical.begin() == ".." || resolved.empty() ||
                *resolved.begin() == "..")
                throw std::runtime_error(name + " links outside the bundle");
            files[name] = {{"symlink", target.string()}};
            continue;
        }
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error(name + " is not a file, folder or link");
        const auto digest = Crypto::sha256OfFile(it->path());
        if (!digest)
            throw std::runtime_error(name + " cannot be read");
        // Of the permissions only the owner's execute bit counts: modes 0755 and 0700 give the
        // same entry, 0644 a different one.
        files[name] = {{"sha256", Crypto::hex(*digest)}, {"exec", (st.st_mode & S_IXUSR) != 0}};
    }
    return files;
}

// A signature file: a regular file, opened without blocking (a FIFO or a
// device in its place is refused, not waited on) and no larger than a
// listing of a bundle's files can be.
constexpr std::size_t maxSignatureFileBytes = std::size_t(16) << 20;

std::string readAll(const fs::path& path) {
    // The limit is 16 << 20, or 16777216 bytes.
    OwnFile::Read file = OwnFile::readThroughLinks(path, maxSignatureFileBytes);
    if (!file.ok())
        throw std::runtime_error(path.filename().string() + " cannot be read" +
                                 (file.missing() ? "" : ": " + file.reason(maxSignatureFileBytes)));
    return std::move(file.bytes);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    try {
        // The writer's own exception is translated, so callers of sign get the same kind of error
        // as from the other steps.
        PrivateFile::write(bytes, path, PrivateFile::Mode::ordinary());
    } catch (const PrivateFileError&) {
        throw std::runtime_error(path.string() + " cannot be written");
    }
}

// The identity of a bundle that matches its signature; `signedFiles`, when
// given, receives the signed listing (empty for an unsigned bundle).
Identity verified(const fs::path& bundle, json* signedFiles = nullptr) {
    std::error_code ec;
    if (!fs::is_directory(bundle, ec))
        throw std::runtime_error(bundle.string() + " is not a bundle");
    const auto identifier = InfoPlist::value(bundle, "CFBundleIdentifier");
    if (!identifier || identifier->empty())
        throw std::runtime_error("the bundle carries no signing identifier");
    // No signature folder means unsigned, not broken: the identity comes back with an empty team
    // identifier. A folder that lacks one of its two files fails in readAll instead.
    if (!fs::exists(bundle / signatureFolder, ec)) {
        listing(bundle); // even unsigned, nothing special may be inside
        return {*identifier, ""};
    }
    const std::string resources = readAll(bundle / signatureFolder / "CodeResources");
    const std::string signatureText(text::trimTrailingWhitespace(readAll(bundle / signatureFolder / "CodeSignature")));
    // The key lies inside the file it signs, so the manifest has to be parsed before the signature
    // can be checked; its identifier and file list are not acted on until then. A version that is
    // not a number makes value throw, which the callers report like the other failures.
    const json manifest = json::parse(resources, nullptr, false);
    if (!manifest.is_object() || manifest.value("version", 0) != 1 || !manifest.contains("identifier") ||
        !manifest["identifier"].is_string() || !manifest.contains("publicKey") || !manifest["publicKey"].is_string() ||
        !manifest.contains("files") || !manifest["files"].is_object())
        throw std::runtime_error("CodeResources cannot be read");
    // An Ed25519 public key has 32 bytes and a signature 64; text that does not decode to that
    // length is refused below.
    const auto key = Crypto::fromBase64<32>(manifest["publicKey"].get<std::string>());
    const auto signature = Crypto::fromBase64<64>(signatureText);
    // The signature covers the raw text and not the parsed values, so even changed white space
    // breaks it.
    if (!key || !signature || !Crypto::verify(*key, resources, *signature))
        throw std::runtime_error("the signature does not match CodeResources");
    const std::string signedIdentifier = manifest["identifier"].get<std::string>();
    if (signedIdentifier.empty())
        throw std::runtime_error("the bundle carries no signing identifier");
    if (signedIdentifier != *identifier)
        throw std::runtime_error("the signature is for " + signedIdentifier + ", but the bundle is " + *identifier);

    // Hashing the whole bundle is the slow part and waits until the signature and the identifier
    // have passed.
    const json present = listing(bundle);
    const json& listed = manifest["files"];
    // Two passes are needed: this one finds missing and altered files, the next finds files that
    // are not listed. Entries are compared whole, so a changed execute bit, or a file replaced by
    // a link, counts as a change.
    for (const auto& [name, entry] : listed.items()) {
        const auto found = present.find(name);
        if (found == present.end())
            throw std::runtime_error(name + " is missing");
        if (*found != entry)
            throw std::runtime_error(name + " was changed after signing");
    }
    for (const auto& [name, entry] : present.items())
        if (!listed.contains(name))
            throw std::runtime_error(name + " was added after signing");
    // Copied, since listed refers into manifest, which ends with this call. It is filled after the
    // checks, so a failed one hands out no list.
    if (signedFiles)
        *signedFiles = listed;
    return {signedIdentifier, teamIdentifier(*key)};
}

} // namespace

std::string teamIdentifier(const Crypto::PublicKey& key) {
    const auto digest = Crypto::sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    // Each base32 digit carries 5 bits, so the 10 digits hold the first 50 bits of the key's
    // digest.
    return Crypto::base32(digest.data(), digest.size()).substr(0, 10);
}

std::variant<Identity, UpdateError> read(const fs::path& bundle) {
    try {
        return verified(bundle);
    } catch (const std::exception& e) {
        return UpdateError(UpdateError::SignatureUnreadable{e.what()});
    }
}

std::variant<SignedEntry, UpdateError> readEntry(const fs::path& bundle, const std::string& relative) {
    try {
        json files;
        Identity identity = verified(bundle, &files);
        // verified accepts an unsigned bundle too, but such a bundle has no signed digest to
        // return.
        if (identity.teamIdentifier.empty())
            throw std::runtime_error(bundle.string() + " is not signed");
        // The path has to be spelled as listing writes it, from the bundle's root with forward
        // slashes, as in Contents/Info.plist. A link's entry has "symlink" in place of "sha256"
        // and is refused.
        const auto entry = files.find(relative);
        if (entry == files.end() || !entry->is_object() || !entry->contains("sha256") ||
            !(*entry)["sha256"].is_string())
            throw std::runtime_error(relative + " is not signed");
        // The digest comes from the signed list, so a caller can compare the file with it again
        // when it opens it later.
        return SignedEntry{std::move(identity), (*entry)["sha256"].get<std::string>()};
    } catch (const std::exception& e) {
        return UpdateError(UpdateError::SignatureUnreadable{e.what()});
    }
}

void sign(const fs::path& bundle, const std::string& identifier, const Crypto::PrivateKey& key) {
    // The key is tried before the old signature is removed, so an unusable one leaves the bundle
    // unchanged.
    const auto publicKey = Crypto::publicKeyOf(key);
    if (!publicKey)
        throw std::runtime_error("the signing key is not an Ed25519 key");
    std::error_code ec;
    fs::remove_all(bundle / signatureFolder, ec);
    // The identifier has to equal CFBundleIdentifier in Info.plist. It is not compared here, but
    // verified refuses a bundle in which the two differ.
    const json manifest = {{"version", 1},
                           {"identifier", identifier},
                           {"publicKey", Crypto::base64(*publicKey)},
                           {"files", listing(bundle)}};
    // This one string is both written and signed; the two must stay the same byte for byte, final
    // newline included.
    const std::string resources = manifest.dump(2) + "\n";
    fs::create_directories(bundle / signatureFolder, ec);
    if (ec)
        throw std::runtime_error((bundle / signatureFolder).string() + " cannot be made: " + ec.message());
    writeFile(bundle / signatureFolder / "CodeResources", resources);
    // Written last: if signing stops between the two files, the folder exists without a signature
    // and the bundle is refused, not taken for an unsigned one.
    writeFile(bundle / signatureFolder / "CodeSignature", Crypto::base64(Crypto::sign(key, resources)) + "\n");
}

} // namespace zorvik::CodeSignature
