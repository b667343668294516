/*
 * Moves framed messages and their descriptors over a Unix stream socket, and opens the sockets
 * they travel on. `listen` makes the listener that `acceptOne` waits on, and the accepted socket
 * then carries frames through `send` and `receive`. A stream keeps no message boundaries, so the
 * header alone tells where a payload ends; after a failure partway through a frame, the position
 * in the stream is no longer known. Nothing is kept between calls, and failures leave as `Failure`
 * exceptions.
 */
#include "handoff/HandoffWire.h"

#include "platform/Interrupted.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::HandoffWire {

namespace {

// Four bytes of payload length and two of descriptor count; both limits fit, 64 MiB being
// 0x04000000.
constexpr std::size_t headerSize = 6;
// One control message with up to 64 descriptors.
constexpr std::size_t controlSize = CMSG_SPACE(maxDescriptors * sizeof(int));

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Writes every byte; MSG_NOSIGNAL keeps a vanished peer from raising
// SIGPIPE, which is never ignored process-wide (shells would inherit it).
void writeAll(int socket, const char* data, std::size_t size) {
    // One call may take only part of the data, so each pass goes on from where the last stopped.
    // An empty payload makes no call.
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Failure::system("write", errno);
        }
        // `size` is above zero here, so a zero result means no progress, and looping on it could
        // spin forever.
        if (n == 0)
            throw Failure::closed();
        data += n;
        size -= std::size_t(n);
    }
}

// Fills from the last byte back, taking the low eight bits each time: 300 in four bytes becomes 00
// 00 01 2C.
void putBigEndian(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<unsigned char>(value & 0xFF);
}

// The result has 32 bits, so `bytes` may be at most 4. Reading 00 00 01 2C gives 1, then 1 * 256 +
// 44 = 300.
std::uint32_t bigEndian(const unsigned char* in, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

// Appends the descriptors of every SCM_RIGHTS message in `message`'s
// control data to `into`.
void collectDescriptors(msghdr& message, std::vector<int>& into) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        // The length test also keeps the subtraction below from wrapping around, as both operands
        // are unsigned.
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len <= CMSG_LEN(0))
            continue;
        // `cmsg_len` includes the control header: with 4-byte ints, 12 bytes beyond it are three
        // descriptors.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const unsigned char* data = CMSG_DATA(c);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            // Control data need not be aligned for an int, so the value is copied out rather than
            // read through a cast pointer.
            std::memcpy(&fd, data + i * sizeof(int), sizeof(int));
            into.push_back(fd);
        }
    }
}

} // namespace

void closeAll(const std::vector<int>& descriptors) {
    for (int fd : descriptors)
        if (fd >= 0)
            ::close(fd);
}

// The text is built once here, so that `what()` can hand out a pointer without allocating. The
// body reads the members, since the parameters have been moved from.
Failure::Failure(Kind kind, std::string call, int error, std::string detail)
    : kind_(kind), call_(std::move(call)), error_(error), detail_(std::move(detail)) {
    switch (kind_) {
    case Kind::system:
        text_ = "system(" + inQuotes(call_) + ", " + std::to_string(error_) + ")";
        break;
    case Kind::malformed:
        text_ = "malformed(" + inQuotes(detail_) + ")";
        break;
    case Kind::closed:
        text_ = "closed";
        break;
    }
}

Failure Failure::system(std::string call, int error) { return Failure(Kind::system, std::move(call), error, {}); }
Failure Failure::malformed(std::string detail) { return Failure(Kind::malformed, {}, 0, std::move(detail)); }
Failure Failure::closed() { return Failure(Kind::closed, {}, 0, {}); }

std::optional<UnixAddress> unixAddress(std::string_view path) {
    if (path.size() > maxPathBytes)
        return std::nullopt;
    UnixAddress result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    // Counts the bytes before `sun_path`, the path and its zero, which the value-initialized
    // address already holds. With a 2-byte family field, a 6-byte path gives 2 + 6 + 1 = 9.
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

void send(int socket, std::string_view payload, std::span<const int> descriptors) {
    // Both limits are checked before the first write, so a refused frame leaves the stream usable
    // for the next one.
    if (descriptors.size() > maxDescriptors)
        throw Failure::malformed(std::to_string(descriptors.size()) + " descriptors in one frame");
    if (payload.size() > maxPayload)
        throw Failure::malformed("payload of " + std::to_string(payload.size()) + " bytes");

    unsigned char header[headerSize];
    putBigEndian(header, payload.size(), 4);
    putBigEndian(header + 4, descriptors.size(), 2);

    iovec io{header, headerSize};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[controlSize];
    // Without descriptors the control fields stay null and the header goes as plain bytes.
    if (!descriptors.empty()) {
        const std::size_t bytes = descriptors.size() * sizeof(int);
        std::memset(control, 0, sizeof control);
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(bytes);
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        // `cmsg_len` leaves out the trailing padding that `msg_controllen` includes: for three
        // descriptors on 64-bit Linux, 28 against 32 bytes.
        c->cmsg_len = CMSG_LEN(bytes);
        std::memcpy(CMSG_DATA(c), descriptors.data(), bytes);
    }
    // Only an interrupted call is repeated. After a partial send the descriptors are already on
    // their way, and another `sendmsg` with them would pass them twice.
    const ssize_t sent = retryInterrupted([&] { return ::sendmsg(socket, &message, MSG_NOSIGNAL); });
    if (sent < 0)
        throw Failure::system("sendmsg", errno);
    // The descriptors went with the first bytes; the rest goes plainly.
    writeAll(socket, reinterpret_cast<const char*>(header) + sent, headerSize - std::size_t(sent));
    writeAll(socket, payload.data(), payload.size());
}

Frame receive(int socket) {
    Frame frame;
    try {
        unsigned char header[headerSize];
        std::size_t have = 0;
        alignas(cmsghdr) unsigned char control[controlSize];
        // The header may arrive in pieces. Each call asks only for its missing bytes, so the
        // payload stays in the socket for the loop below.
        while (have < headerSize) {
            iovec io{header + have, headerSize - have};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = retryInterrupted([&] { return ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC); });
            if (n < 0)
                throw Failure::system("recvmsg", errno);
            // Collected before any check can throw, so that the handler at the end closes these
            // descriptors too.
            collectDescriptors(message, frame.descriptors);
            if (message.msg_flags & MSG_CTRUNC)
                throw Failure::malformed("descriptors truncated");
            // The end of the stream is an orderly close only before a header's first byte; after
            // it, a frame was cut off.
            if (n == 0) {
                if (have == 0)
                    throw Failure::closed();
                throw Failure::malformed("stream ended inside a header");
            }
            have += std::size_t(n);
        }
        const std::uint32_t length = bigEndian(header, 4);
        if (length > maxPayload)
            throw Failure::malformed("payload of " + std::to_string(length) + " bytes");
        const std::uint32_t count = bigEndian(header + 4, 2);
        // A mismatch means the frame's descriptors can't be matched to what its sender announced,
        // so the whole frame is refused.
        if (count != frame.descriptors.size())
            throw Failure::malformed("header names " + std::to_string(count) + " descriptors, " +
                                     std::to_string(frame.descriptors.size()) + " arrived");
        // The length was checked above, so a peer can make this side allocate at most 64 MiB for a
        // frame.
        frame.payload.resize(length);
        std::size_t filled = 0;
        while (filled < length) {
            const ssize_t n = ::read(socket, frame.payload.data() + filled, length - filled);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure::system("read", errno);
            }
            if (n == 0)
                throw Failure::malformed("stream ended inside a payload");
            filled += std::size_t(n);
        }
    } catch (...) {
        // Reached for every exception, a failed allocation included; the caller gets no frame and
        // so could not close these itself.
        closeAll(frame.descriptors);
        throw;
    }
    return frame;
}

int listen(const std::string& path) {
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Failure::system("socket", errno);
    const auto address = unixAddress(path);
    if (!address) {
        ::close(fd);
        throw Failure::malformed("socket path is over 103 bytes");
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0 ||
        ::listen(fd, 1) != 0) {
        // Saved first, because `close` may overwrite `errno`.
        const int error = errno;
        ::close(fd);
        throw Failure::system("bind", error);
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

std::optional<int> acceptOne(int listener, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    // Rounds down to whole milliseconds and keeps the value within an int for `poll`: 0.0015 s
    // becomes 1 ms, and a negative timeout becomes 0, a single look without waiting.
    const double milliseconds = std::clamp(std::floor(timeoutSeconds * 1000.0), 0.0, double(INT_MAX));
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
    pollfd ready{listener, POLLIN, 0};
    for (;;) {
        // Worked out anew on each pass, so a wait resumed after a signal gets only the time that
        // remains.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A deadline already passed must give 0: `poll` takes a negative timeout as no limit.
        const int n = ::poll(&ready, 1, int(std::max<std::int64_t>(left, 0)));
        if (n > 0)
            break;
        if (n == 0)
            return std::nullopt;
        if (errno != EINTR)
            throw Failure::system("poll", errno);
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        throw Failure::system("accept", errno);
    // The reads and writes above treat EAGAIN as a failure, so the socket has to block.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace zorvik::HandoffWire
