#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace zorvik {

// The framing of the live-update socket between the running version and
// the new one: a 6-byte header (payload length, 4 bytes big-endian; the
// count of descriptors passed with the frame, 2 bytes big-endian), then
// the payload. Descriptors (pseudo-terminal masters) travel as SCM_RIGHTS
// with the first bytes of the header, never with the payload. Stateless;
// every call blocks its thread. One thread may send while another
// receives on the same socket; two senders may not share one.
namespace HandoffWire {

inline constexpr std::uint32_t maxPayload = 64u * 1024 * 1024;
inline constexpr std::size_t maxDescriptors = 64;
inline constexpr std::size_t maxPathBytes = 103;

// Closes each descriptor of a list; negative ones stand for none.
void closeAll(const std::vector<int>& descriptors);

// What every operation here throws. Reads as its case name with its
// values: `system("bind", 98)`, `malformed("payload of 67108865 bytes")`,
// `closed`.
class Failure : public std::exception {
public:
    enum class Kind { system, malformed, closed };

    // A system call failed: "sendmsg", "write", "recvmsg", "read",
    // "socket", "bind", "poll" or "accept", with its error number.
    static Failure system(std::string call, int error);
    // A limit or the framing was violated.
    static Failure malformed(std::string detail);
    // The peer closed the stream at a frame boundary, or a write made no
    // progress.
    static Failure closed();

    Kind kind() const { return kind_; }
    const std::string& call() const { return call_; }
    int error() const { return error_; }
    const std::string& detail() const { return detail_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const Failure& other) const {
        return kind_ == other.kind_ && call_ == other.call_ && error_ == other.error_ && detail_ == other.detail_;
    }

private:
    Failure(Kind kind, std::string call, int error, std::string detail);

    Kind kind_;
    std::string call_;
    int error_ = 0;
    std::string detail_;
    std::string text_;
};

// One received frame. The caller owns `descriptors` from then on.
struct Frame {
    std::string payload;
    std::vector<int> descriptors;
};

// A local stream-socket address: the path's bytes and a terminating zero.
// None for a path of more than 103 bytes.
struct UnixAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};
std::optional<UnixAddress> unixAddress(std::string_view path);

// Writes one whole frame. Throws before writing anything for more than 64
// descriptors or a payload over 64 MiB. The descriptors stay the caller's.
// A peer that has gone away gives system("sendmsg" or "write", EPIPE),
// never a signal.
void send(int socket, std::string_view payload, std::span<const int> descriptors = {});

// Reads exactly one frame. Received descriptors are close-on-exec; on any
// failure every descriptor received for the frame is closed first.
Frame receive(int socket);

// Removes whatever is at `path` and listens there (backlog 1, mode 0600,
// close-on-exec). Leaves nothing open when it fails.
int listen(const std::string& path);

// Waits up to `timeoutSeconds` for one connection: none when nobody came,
// else the accepted socket, blocking and close-on-exec. A signal does not
// cut the wait short. The listener stays open; it is the caller's.
std::optional<int> acceptOne(int listener, double timeoutSeconds);

} // namespace HandoffWire
} // namespace zorvik
