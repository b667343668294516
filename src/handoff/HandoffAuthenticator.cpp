/*
 * Decides whether the process at the other end of a handoff socket may take part in a live update.
 * The kernel's peer credentials give its pid, code() turns a pid into a signed identity and bundle
 * path through /proc, and verify() weighs both together with a token and a protocol version.
 * checkListener() is the shorter check of the listening end, by user and pid alone. Outcomes
 * travel as Refusal values: code() throws them, while verify() and checkListener() return one, or
 * none for acceptance. No state is kept between calls.
 */
#include "handoff/HandoffAuthenticator.h"

#include "platform/InfoPlist.h"
#include "update/Crypto.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::HandoffAuthenticator {

namespace fs = std::filesystem;

namespace {

// Quotes inside the text are not escaped, so the result is for reading, not for parsing back.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::optional<ucred> credentials(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // A size other than that of ucred counts as failure, so a partly filled struct is never used.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return std::nullopt;
    return peer;
}

std::string signer(const CodeSignature::Identity& identity) {
    return identity.teamIdentifier + "/" + identity.identifier;
}

// Makes two spellings of one place comparable: symlinks are followed as far as the path exists,
// and the rest is only normalized. On an error the comparison falls back to the path's text.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

} // namespace

Refusal Refusal::wrongProcess(std::int32_t expected, std::int32_t found) {
    return Refusal(Kind::wrongProcess,
                   "wrongProcess(expected: " + std::to_string(expected) + ", found: " + std::to_string(found) + ")");
}
Refusal Refusal::unsignedCode(std::string message) { return Refusal(Kind::unsignedCode, "unsigned(" + inQuotes(message) + ")"); }
Refusal Refusal::differentSigner(std::string expected, std::string found) {
    return Refusal(Kind::differentSigner,
                   "differentSigner(expected: " + inQuotes(expected) + ", found: " + inQuotes(found) + ")");
}
Refusal Refusal::wrongBundle(std::string path) { return Refusal(Kind::wrongBundle, "wrongBundle(" + inQuotes(path) + ")"); }
Refusal Refusal::protocolVersion(std::int64_t version) {
    return Refusal(Kind::protocolVersion, "protocolVersion(" + std::to_string(version) + ")");
}
Refusal Refusal::noPeer() { return Refusal(Kind::noPeer, "noPeer"); }
Refusal Refusal::badToken() { return Refusal(Kind::badToken, "badToken"); }

std::optional<std::string> makeToken() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues at `filled` until all 32 are there.
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += std::size_t(n);
    }
    std::string token;
    token.reserve(64);
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        // High half first, two digits a byte: 0x3f becomes "3f", and 32 bytes give 64 characters.
        token += digits[b >> 4];
        token += digits[b & 0xF];
    }
    return token;
}

bool tokensMatch(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length instead of stopping at the first, so the time
    // taken does not tell how many leading characters matched. volatile keeps the compiler from
    // shortening the loop.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

RunningCode code(pid_t pid) {
    const std::string image = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code ec;
    const fs::path executable = fs::read_symlink(image, ec);
    if (ec)
        throw Refusal::unsignedCode("the program of process " + std::to_string(pid) + " cannot be read");
    // Linux appends this to the link's target once the running file has been unlinked or replaced
    // by a rename. The path then no longer leads to the code that runs.
    static const std::string replaced = " (deleted)";
    const std::string text = executable.string();
    if (text.size() > replaced.size() && text.ends_with(replaced))
        throw Refusal::unsignedCode(text.substr(0, text.size() - replaced.size()) + " was replaced after it started");
    const fs::path bin = executable.parent_path();
    if (bin.filename() != "bin" || bin.parent_path().filename() != "Contents")
        throw Refusal::unsignedCode(text + " is not inside an application bundle");
    // For "/opt/app/Contents/bin/x", `bin` is "/opt/app/Contents/bin", the bundle is "/opt/app"
    // and the entry looked up below is "Contents/bin/x".
    const fs::path bundle = bin.parent_path().parent_path();
    if (const auto identifier = InfoPlist::value(bundle, "CFBundleIdentifier"); !identifier || identifier->empty())
        throw Refusal::unsignedCode("no signing identifier");
    const std::string entry = "Contents/bin/" + executable.filename().string();

    auto signedEntry = CodeSignature::readEntry(bundle, entry);
    if (const auto* error = std::get_if<UpdateError>(&signedEntry)) {
        const auto& unreadable = std::get<UpdateError::SignatureUnreadable>(error->kind());
        throw Refusal::unsignedCode(unreadable.message);
    }
    auto& found = std::get<CodeSignature::SignedEntry>(signedEntry);
    // The image that runs, even when the file at that path changed since.
    const auto running = Crypto::sha256OfFile(image);
    if (!running)
        throw Refusal::unsignedCode("the program of process " + std::to_string(pid) + " cannot be read");
    if (Crypto::hex(*running) != found.sha256)
        throw Refusal::unsignedCode(text + " is not the program that was signed");
    return RunningCode{std::move(found.identity), bundle.lexically_normal()};
}

RunningCode currentCode() { return code(::getpid()); }

// stat follows the link to the running file itself, so device and inode identify that file even if
// another now has its path.
std::optional<Image> image(pid_t pid) {
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0)
        return std::nullopt;
    return Image{st.st_dev, st.st_ino};
}

std::optional<std::int32_t> peerPID(int socket) {
    const auto peer = credentials(socket);
    // A peer of another user is treated like no peer at all. The kernel reports pid 0 for a
    // process that is not visible in this pid namespace.
    if (!peer || peer->uid != ::geteuid() || peer->pid < 1)
        return std::nullopt;
    return std::int32_t(peer->pid);
}

std::optional<Refusal> verify(std::optional<std::int32_t> peerPID, std::int32_t expectedPID,
                              const std::function<RunningCode()>& peer, const RunningCode& own,
                              const fs::path& ownBundle, const std::string& presentedToken, const std::string& token,
                              std::int64_t protocolVersion) {
    // The order matters: the comparisons that need only values at hand come first, and `peer`,
    // which may read and hash a whole program, runs only for the expected process with the right
    // token.
    if (!peerPID)
        return Refusal::noPeer();
    if (*peerPID != expectedPID)
        return Refusal::wrongProcess(expectedPID, *peerPID);
    if (protocolVersion != 1)
        return Refusal::protocolVersion(protocolVersion);
    if (!tokensMatch(presentedToken, token))
        return Refusal::badToken();
    RunningCode found;
    try {
        found = peer();
    } catch (const Refusal& refusal) {
        return refusal;
    } catch (const std::exception& e) {
        // Other standard exceptions from `peer` become a refusal too, so a failed reading of the
        // code can't pass as acceptance.
        return Refusal::unsignedCode(e.what());
    }
    if (found.identity != own.identity)
        return Refusal::differentSigner(signer(own.identity), signer(found.identity));
    if (!found.bundle)
        return Refusal::wrongBundle("none");
    // The same signer is not enough: the peer must also run from the bundle at `ownBundle`, so a
    // copy installed elsewhere is refused.
    if (resolved(*found.bundle) != resolved(ownBundle))
        return Refusal::wrongBundle(found.bundle->string());
    return std::nullopt;
}

std::optional<Refusal> checkListener(int socket, std::int32_t parentPID) {
    // On the connecting end of a Unix stream socket, these credentials are those the listener had
    // when it called listen, so they name the process that opened the socket.
    const auto listener = credentials(socket);
    if (!listener || listener->uid != ::geteuid() || listener->pid < 1)
        return Refusal::noPeer();
    if (listener->pid != parentPID)
        return Refusal::wrongProcess(parentPID, listener->pid);
    return std::nullopt;
}

} // namespace zorvik::HandoffAuthenticator
