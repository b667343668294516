#include "control/ControlLineReader.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;
// How soon a line the workers had no room for is offered again.
constexpr int kRetryMs = 20;
// How long connections taken before a stop may still finish their line
// and find a worker, once the listening socket is closed.
constexpr auto kFinishGrace = std::chrono::seconds(1);

struct Reading {
    int fd;
    Clock::time_point deadline;
    std::string bytes;
};

struct Ready {
    int fd;
    std::string line;
};

bool fromThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

enum class Progress { waiting, line, closed };

// Reads what the connection has sent so far.
Progress readSome(Reading& r, std::size_t maxLine, std::string& line) {
    char chunk[kChunk];
    while (true) {
        const ssize_t n = ::recv(r.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::waiting;
        if (n <= 0)
            return Progress::closed;
        const char* begin = chunk;
        const char* end = chunk + n;
        const char* newline = std::find(begin, end, '\n');
        r.bytes.append(begin, newline);
        if (r.bytes.size() > maxLine)
            return Progress::closed;
        if (newline != end) {
            line = std::move(r.bytes); // whatever followed the newline is ignored
            return Progress::line;
        }
    }
}

// Takes every connection waiting on the listening socket, each with its
// deadline, or, with `ending`, those it finds before the owner asks for an
// ending: a socket left to another owner is not taken from once it is
// asked. Another user's connection is closed at once.
void acceptPending(int listenFd, std::deque<Reading>& reading, std::chrono::milliseconds readTimeout,
                   const std::atomic<ControlLineReader::Ending>* ending = nullptr) {
    while (true) {
        if (ending && ending->load() != ControlLineReader::Ending::no)
            return;
        const int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn >= 0) {
            if (fromThisUser(conn))
                reading.push_back({conn, Clock::now() + readTimeout, {}});
            else
                ::close(conn); // only this user's programs may drive the application
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (!reading.empty()) {
                ::close(reading.front().fd); // the one waiting longest makes room
                reading.pop_front();
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return; // EAGAIN: nothing more is pending
    }
}

} // namespace

void ControlLineReader::run(int listenFd, int wakeFd, const std::atomic<Ending>& ending) const {
    std::deque<Reading> reading; // in order of accept, so of deadline
    std::deque<Ready> ready;
    std::vector<pollfd> fds;
    bool listening = true;
    Clock::time_point finishBy = Clock::time_point::max();
    while (true) {
        const Ending asked = ending.load();
        if (asked == Ending::now)
            break;
        if ((asked == Ending::finishTaken || asked == Ending::leaveQueued) && listening) {
            // New connections are refused from here on, so none is left
            // queued when the socket closes; those queued already are
            // taken and answered like the rest. A socket left to another
            // owner keeps its queue for it, and only this copy closes: it
            // is not shut, which would refuse that owner's connections too.
            if (asked == Ending::finishTaken) {
                ::shutdown(listenFd, SHUT_RD);
                acceptPending(listenFd, reading, readTimeout);
            }
            ::close(listenFd);
            listening = false;
            finishBy = Clock::now() + kFinishGrace;
        }
        if (!listening && reading.empty() && ready.empty())
            break;

        while (!ready.empty() && hand(ready.front().fd, ready.front().line))
            ready.pop_front();

        const auto now = Clock::now();
        while (!reading.empty() && std::min(reading.front().deadline, finishBy) <= now) {
            ::close(reading.front().fd);
            reading.pop_front();
        }
        if (now >= finishBy) {
            for (const Ready& r : ready)
                ::close(r.fd); // no worker found room in time
            ready.clear();
        }
        if (!listening && reading.empty() && ready.empty())
            break;
        int timeout = -1;
        if (!reading.empty())
            timeout = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(std::min(reading.front().deadline, finishBy) - now)
                    .count(),
                1, 1 << 30));
        if (!ready.empty())
            timeout = timeout < 0 ? kRetryMs : std::min(timeout, kRetryMs);

        fds.clear();
        fds.push_back({listening ? listenFd : -1, POLLIN, 0});
        fds.push_back({wakeFd, POLLIN, 0});
        for (const Reading& r : reading)
            fds.push_back({r.fd, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
            continue; // the owner asked for an ending
        }
        if (listening && (fds[0].revents & (POLLERR | POLLNVAL)))
            break; // the listening socket itself failed

        // Reads first: the connections accepted below were not polled.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < reading.size(); ++i) {
            Reading& r = reading[i];
            Progress p = Progress::waiting;
            std::string line;
            if (fds[2 + i].revents != 0)
                p = readSome(r, maxLine, line);
            if (p == Progress::waiting) {
                if (kept != i)
                    reading[kept] = std::move(r);
                ++kept;
            } else if (p == Progress::line) {
                ::fcntl(r.fd, F_SETFL, ::fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
                ready.push_back({r.fd, std::move(line)});
            } else {
                ::close(r.fd);
            }
        }
        reading.resize(kept);

        if (listening && (fds[0].revents & POLLIN))
            acceptPending(listenFd, reading, readTimeout, &ending);
    }
    for (const Reading& r : reading)
        ::close(r.fd);
    for (const Ready& r : ready)
        ::close(r.fd);
    if (listening)
        ::close(listenFd);
}

} // namespace zorvik
