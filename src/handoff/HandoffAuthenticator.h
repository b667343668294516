#pragma once

#include "update/CodeSignature.h"

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace zorvik {

// Decides whether the process at the other end of the handoff socket is
// the new version the giving side launched and nothing else: the right
// process of the same user, the right protocol, the per-handoff token,
// the same signer, and the installed application's own location. Also
// lets the receiving side check that the socket it reached is held by the
// process that launched it before it presents the token. Stateless; the
// token never appears in any text.
namespace HandoffAuthenticator {

// The signing identity of running code and the bundle it runs from.
struct RunningCode {
    CodeSignature::Identity identity;
    std::optional<std::filesystem::path> bundle;
    bool operator==(const RunningCode&) const = default;
};

// Why a peer is refused. Reads as its case name with its values:
// `wrongProcess(expected: 4242, found: 4343)`, `unsigned("…")`,
// `differentSigner(expected: "T/id", found: "U/id")`, `wrongBundle("…")`,
// `protocolVersion(2)`, `noPeer`, `badToken`.
class Refusal : public std::exception {
public:
    enum class Kind { wrongProcess, unsignedCode, differentSigner, wrongBundle, protocolVersion, noPeer, badToken };

    static Refusal wrongProcess(std::int32_t expected, std::int32_t found);
    static Refusal unsignedCode(std::string message);
    static Refusal differentSigner(std::string expected, std::string found);
    static Refusal wrongBundle(std::string path);
    static Refusal protocolVersion(std::int64_t version);
    static Refusal noPeer();
    static Refusal badToken();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const Refusal& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    Refusal(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// 32 bytes from the kernel's random source as 64 lowercase hexadecimal
// digits; none when the source fails (the handoff then does not start).
std::optional<std::string> makeToken();

// Equal texts, in a time that depends on the length only.
bool tokensMatch(const std::string& a, const std::string& b);

// The signing identity of process `pid`: its executable must sit at
// "Contents/bin/<name>" of a validly signed bundle, and the image it runs
// must be the signed one (a replaced file does not pass). Throws
// unsignedCode otherwise.
RunningCode code(pid_t pid);
// The same for this process; read before the installed bundle is swapped.
RunningCode currentCode();

// The file process `pid` runs, as device and inode; none when it cannot be
// read. The same file before and after `code(pid)` and again later means
// the code read is still the code that runs: only an exec changes it.
struct Image {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Image&) const = default;
};
std::optional<Image> image(pid_t pid);

// The process id of a connected socket's peer when it runs as this user;
// none when the socket cannot tell, the id is below 1 or the user differs.
std::optional<std::int32_t> peerPID(int socket);

// The first check that fails, in this order: no peer, another process,
// another protocol version, another token, then the peer's code (read
// only when all of those passed) under another signer or from another
// place than `ownBundle` (links resolved).
std::optional<Refusal> verify(std::optional<std::int32_t> peerPID, std::int32_t expectedPID,
                              const std::function<RunningCode()>& peer, const RunningCode& own,
                              const std::filesystem::path& ownBundle, const std::string& presentedToken,
                              const std::string& token, std::int64_t protocolVersion);

// For the receiving side, on the socket it connected and before it sends
// the token: the listener must be `parentPID`, running as this user.
std::optional<Refusal> checkListener(int socket, std::int32_t parentPID);

} // namespace HandoffAuthenticator
} // namespace zorvik
