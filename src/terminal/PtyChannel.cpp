#include "terminal/PtyChannel.h"

#include "platform/AltSignalStack.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zorvik {

namespace {
// A queued buffer smaller than this takes the next write into itself, so a
// storm of tiny replies costs its bytes rather than a buffer each.
constexpr std::size_t kCoalesceBelow = 64 * 1024;
} // namespace

PtyChannel::PtyChannel(int fd, std::size_t readSize, ReadCompletion onRead, WriteFailure onWriteFailure)
    : fd_(fd), readSize_(readSize), onRead_(std::move(onRead)), onWriteFailure_(std::move(onWriteFailure)) {
    // The thread never blocks in read or write: it waits in poll, where the
    // eventfd can reach it. A descriptor handed over by another process may
    // still be blocking.
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "zorvik-pty-io");
}

PtyChannel::~PtyChannel() {
    close();
}

bool PtyChannel::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void PtyChannel::wake() {
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void PtyChannel::armRead() {
    {
        std::lock_guard guard(lock_);
        if (readArmed_ || cancelled_)
            return;
        readArmed_ = true;
    }
    if (!isCurrent())
        wake();
}

void PtyChannel::write(std::string bytes) {
    if (bytes.empty())
        return;
    {
        std::lock_guard guard(lock_);
        if (cancelled_)
            return;
        queued_ += bytes.size();
        // Many small writes (terminal replies) share one buffer; the front
        // one is being written outside the lock and is never appended to.
        if (writes_.size() >= 2 && writes_.back().size() + bytes.size() <= kCoalesceBelow) {
            writes_.back() += bytes;
        } else if (!writes_.empty() && bytes.size() < kCoalesceBelow) {
            // Behind others: room for the small writes that follow, so the
            // buffer never reallocates past its size.
            std::string buffer;
            buffer.reserve(kCoalesceBelow);
            buffer += bytes;
            writes_.push_back(std::move(buffer));
        } else {
            writes_.push_back(std::move(bytes));
        }
    }
    if (!isCurrent())
        wake();
}

std::string PtyChannel::close() {
    if (closed_)
        return {};
    closed_ = true;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    // Only now: the thread may have been writing the front one.
    std::string unwritten = queuedText();
    writes_.clear();
    writeOffset_ = 0;
    queued_ = 0;
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    return unwritten;
}

std::string PtyChannel::queuedText() const {
    std::string text;
    text.reserve(queued_.load());
    for (std::size_t i = 0; i < writes_.size(); ++i)
        text.append(writes_[i], i == 0 ? writeOffset_ : 0);
    return text;
}

std::string PtyChannel::takeUnwritten() {
    std::unique_lock guard(lock_);
    writeEnded_.wait(guard, [this] { return !writing_; });
    std::string unwritten = queuedText();
    writes_.clear();
    writeOffset_ = 0;
    queued_ = 0;
    return unwritten;
}

void PtyChannel::run() {
    const AltSignalStack crashStack; // a stack overflow here is still caught
    std::string buffer(readSize_, '\0');
    // Without an eventfd there is no way to cancel a wait: poll in short
    // steps instead, so close() still ends the thread promptly.
    const int timeout = wakeFd_ >= 0 ? -1 : 50;
    for (;;) {
        bool wantRead, wantWrite;
        {
            std::lock_guard guard(lock_);
            if (cancelled_)
                return;
            wantRead = readArmed_;
            wantWrite = !writes_.empty();
        }
        short events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        // With nothing wanted the master is left out of the poll entirely: a
        // hung-up master reports POLLHUP whatever is asked and would spin.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {events ? fd_ : -1, events, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        short revents = fds[1].revents;
        if (wantWrite && (revents & (POLLOUT | POLLERR | POLLHUP)))
            writeQueued();
        if (wantRead && (revents & (POLLIN | POLLERR | POLLHUP)))
            readOnce(buffer);
    }
}

void PtyChannel::readOnce(std::string& buffer) {
    // A pseudo-terminal gives at most a few KiB a read: while it has more,
    // the read goes on into the same buffer, so a flood reaches the
    // completion in chunks of up to `readSize` instead of one per few KiB.
    std::size_t got = 0;
    int error = 0;
    bool ended = false;
    while (got < readSize_) {
        // The description may have been made blocking by another holder (a
        // handed-over terminal is): a read after the first is made only when
        // poll says it will not wait.
        if (got > 0) {
            pollfd more{fd_, POLLIN, 0};
            if (::poll(&more, 1, 0) <= 0 || !(more.revents & (POLLIN | POLLERR | POLLHUP)))
                break;
        }
        ssize_t n = ::read(fd_, buffer.data() + got, readSize_ - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        error = n < 0 ? errno : 0;
        ended = true;
        break;
    }
    if (got == 0 && !ended)
        return; // still armed: wait for the next readiness
    {
        std::lock_guard guard(lock_);
        readArmed_ = false;
    }
    if (got > 0)
        onRead_(std::string(buffer.data(), got), 0);
    else
        onRead_(std::string(), error == EIO ? 0 : error);
}

void PtyChannel::writeQueued() {
    // The file description is shared with every duplicate, in this process
    // and in the one it is handed to, and another holder may have made it
    // blocking since: a blocking write would keep close() waiting.
    if (const int flags = fcntl(fd_, F_GETFL); flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    // Ends a write under way (under the lock): a take waiting for it goes on.
    auto ended = [this] {
        writing_ = false;
        writeEnded_.notify_all();
    };
    for (;;) {
        std::string* front;
        std::size_t offset;
        {
            std::lock_guard guard(lock_);
            if (cancelled_ || writes_.empty())
                return;
            // Other threads only append, which leaves the front element in
            // place, so it can be written without holding the lock; a take
            // waits until the write is counted.
            front = &writes_.front();
            offset = writeOffset_;
            writing_ = true;
        }
        ssize_t n = ::write(fd_, front->data() + offset, front->size() - offset);
        const int error = n < 0 ? errno : 0;
        if ((n < 0 && (error == EINTR || error == EAGAIN)) || n == 0) {
            std::lock_guard guard(lock_);
            ended();
            if (error == EINTR)
                continue;
            return; // the terminal's input queue is full: wait for POLLOUT
        }
        bool finished = n < 0 || offset + static_cast<std::size_t>(n) == front->size();
        {
            // Bytes written are counted even when close() or a take has
            // begun meanwhile: what they give back as unwritten must not
            // hold bytes the terminal already has, or whoever writes them
            // next sends them twice. A failed write then stays, for
            // whoever is next.
            std::lock_guard guard(lock_);
            ended();
            if (cancelled_ && n < 0)
                return;
            queued_ -= finished ? front->size() - offset : static_cast<std::size_t>(n);
            if (finished) {
                writes_.pop_front();
                writeOffset_ = 0;
            } else {
                writeOffset_ = offset + static_cast<std::size_t>(n);
            }
            if (cancelled_)
                return;
        }
        if (error && onWriteFailure_)
            onWriteFailure_(error);
    }
}

} // namespace zorvik
