#include "terminal/PtyProcess.h"

#include "platform/ErrnoName.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "terminal/ProcessExitMonitor.h"
#include "terminal/PtyChannel.h"

#include <QPointer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {

namespace {

std::uint64_t monotonicNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Bytes handed to views by every process. Main thread.
std::uint64_t deliveredBytes = 0;

// On a channel's I/O thread.
void logWriteFailure(int error) {
    Log::write("terminal", "Error writing data to the child, errno=" + errnoName(error));
}

// Both descriptors are masters of one pseudo-terminal. While both are open
// its number cannot go to another one.
bool samePseudoTerminal(int a, int b) {
    unsigned first = 0, second = 0;
    return ::ioctl(a, TIOCGPTN, &first) == 0 && ::ioctl(b, TIOCGPTN, &second) == 0 && first == second;
}

} // namespace

OutputTurns PtyProcess::makeOutputTurns() {
    return OutputTurns({pendingTimeSliceNs, sharedPieceBytes, alonePieceBytes, hiddenSpacing}, monotonicNs);
}

PtyProcess::PtyProcess(OutputTurns& turns) : turns_(turns) {
    gather_.setSingleShot(true);
    gather_.setInterval(gatherMs);
    gather_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&gather_, &QTimer::timeout, this, [this] { turns_.add(this); });
}

PtyProcess::~PtyProcess() {
    turns_.remove(this);
    if (suspendedDescriptor_ >= 0)
        ::close(suspendedDescriptor_);
    forward_.reset(); // the session is going away: its input with it
    dropExitMonitor();
    closeChannel();
}

std::uint64_t PtyProcess::totalBytesRead() const {
    std::lock_guard guard(pendingLock_);
    return totalBytesRead_;
}

void PtyProcess::setReadCounter(std::function<void(std::uint64_t)> counter) {
    std::lock_guard guard(pendingLock_);
    readCounter_ = std::move(counter);
    if (readCounter_)
        readCounter_(totalBytesRead_);
}

std::int64_t PtyProcess::pendingBytes() const {
    std::lock_guard guard(pendingLock_);
    return pendingBytes_;
}

bool PtyProcess::waitForBytesRead(std::uint64_t bytes, std::chrono::milliseconds ceiling) const {
    std::unique_lock guard(pendingLock_);
    return readGrew_.wait_for(guard, ceiling, [&] { return totalBytesRead_ > bytes; });
}

bool PtyProcess::waitForReadSuspended(std::chrono::milliseconds ceiling) const {
    std::unique_lock guard(pendingLock_);
    return readGrew_.wait_for(guard, ceiling, [&] { return readSuspendedForBackpressure_; });
}

bool PtyProcess::readSuspendedForBackpressure() const {
    std::lock_guard guard(pendingLock_);
    return readSuspendedForBackpressure_;
}

void PtyProcess::setSuspendedDescriptor(int fd) {
    if (suspendedDescriptor_ >= 0 && suspendedDescriptor_ != fd)
        ::close(suspendedDescriptor_);
    suspendedDescriptor_ = fd;
}

void PtyProcess::connect(int fd, pid_t pid, bool readNow) {
    // Taking a terminal back: what is left of the input queued for it
    // after the detach goes first.
    std::string carried = takeForwarded(fd);
    // Connecting again after the child stopped: the old channel and watch
    // still hold the previous descriptor and process.
    dropExitMonitor();
    closeChannel();

    detaching_ = false;
    readingOn_ = false;
    readingLater_ = !readNow;
    // A terminal of its own again: typed input reaches it.
    inputHandedOver_ = false;
    heldInput_.reset();
    running_ = true;
    childfd_ = fd;
    shellPid_ = pid;

    // The exit watch: a pidfd on the main event loop, in place of a
    // process-exit dispatch source. It is owned by this object, so it never
    // fires after the object is gone.
    exitMonitor_ = std::make_unique<ProcessExitMonitor>(pid, [this] { processExited(); });

    // The channel owns fd from here on and closes it when it is closed. Each
    // read asks for at most 128 KiB and completes with whatever is there.
    io_ = std::make_unique<PtyChannel>(
        fd, readSize,
        [this](std::string data, int error) { readCompleted(std::move(data), error); }, logWriteFailure);
    io_->write(std::move(carried));
    if (readNow)
        armRead();
}

void PtyProcess::startReading() {
    if (!readingLater_)
        return;
    readingLater_ = false;
    // Whoever read the terminal before may have left it blocking; the
    // channel's thread must never block in a read.
    if (const int fd = childfd_.load(); fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    armRead();
}

void PtyProcess::armRead() {
    if (io_)
        io_->armRead();
}

// On the I/O thread. A closed channel runs no completion at all (its thread
// is joined first), so there is no cancelled read to tell apart here.
void PtyProcess::readCompleted(std::string data, int error) {
    (void)error; // other errors end the stream like end of file
    if (detaching_) {
        if (!data.empty())
            enqueue(std::move(data));
        return;
    }
    if (data.empty()) {
        // End of file. The session learns of the exit only from the watch.
        childfd_ = -1;
        running_ = false;
        return;
    }
    if (enqueue(std::move(data)))
        armRead(); // else the reader stays paused until nextChunk resumes it
}

bool PtyProcess::enqueue(std::string bytes) {
    std::unique_lock guard(pendingLock_);
    auto length = static_cast<std::int64_t>(bytes.size());
    pendingChunks_.push_back(std::move(bytes));
    pendingBytes_ += length;
    totalBytesRead_ += static_cast<std::uint64_t>(length);
    if (readCounter_)
        readCounter_(totalBytesRead_);
    if (pendingBytes_ >= pendingHighWaterBytes)
        readSuspendedForBackpressure_ = true;
    readGrew_.notify_all();
    bool keepReading = pendingBytes_ < pendingHighWaterBytes;
    if (!pendingScheduled_) {
        pendingScheduled_ = true;
        guard.unlock();
        postDrain();
    }
    return keepReading;
}

void PtyProcess::postDrain() {
    // The process is held weakly: one that went away before this ran has
    // left the turns already.
    QPointer<PtyProcess> self(this);
    MainQueue::post([self] {
        if (self)
            self->turns_.add(self.data());
    });
}

bool PtyProcess::outputShown() const { return !delegate_ || delegate_->ptyOutputShown(); }

std::optional<std::string> PtyProcess::nextChunk(bool stayScheduled) {
    std::unique_lock guard(pendingLock_);
    if (pendingChunkIndex_ < pendingChunks_.size()) {
        std::string chunk = std::move(pendingChunks_[pendingChunkIndex_]);
        ++pendingChunkIndex_;
        if (pendingChunkIndex_ >= pendingChunkFlushThreshold) {
            pendingChunks_.erase(pendingChunks_.begin(),
                                 pendingChunks_.begin() + static_cast<std::ptrdiff_t>(pendingChunkFlushThreshold));
            pendingChunkIndex_ = 0;
        }
        pendingBytes_ -= static_cast<std::int64_t>(chunk.size());
        if (readSuspendedForBackpressure_ && pendingBytes_ <= pendingLowWaterBytes) {
            readSuspendedForBackpressure_ = false;
            guard.unlock();
            // Not `running`: that turns false when the exit is reported,
            // while output the child wrote before exiting may still wait in
            // the terminal. The descriptor stays until end of file.
            if (childfd_ >= 0 && !detaching_ && io_)
                armRead();
        }
        return chunk;
    }
    pendingChunks_.clear(); // keeps its storage
    pendingChunkIndex_ = 0;
    pendingBytes_ = 0;
    pendingScheduled_ = stayScheduled;
    return std::nullopt;
}

std::uint64_t PtyProcess::bytesDelivered() { return deliveredBytes; }

void PtyProcess::deliver(std::string_view bytes) {
    deliveredBytes += bytes.size();
    if (kept_)
        kept_->append(bytes);
    if (delegate_)
        delegate_->ptyDidRead(bytes);
}

PtyProcess::Served PtyProcess::serve(std::size_t piece) {
    if (kept_ && kept_->size() >= maxKeptBytes) {
        // The queue stays scheduled (nothing posts it again) until the
        // keeping ends.
        pausedForKept_ = true;
        return {false, 0};
    }
    if (currentOffset_ >= current_.size()) {
        // In a flood the reader is busy: the queue stays scheduled and the
        // gather timer brings the process back into the turns with what it
        // has read by then. Else idle again; the next enqueue posts anew.
        const bool flood = handedInTurns_ >= floodPassBytes && !detaching_;
        std::optional<std::string> chunk = nextChunk(flood);
        if (!chunk) {
            current_.clear();
            currentOffset_ = 0;
            handedInTurns_ = 0;
            if (flood)
                gather_.start();
            return {false, 0};
        }
        current_ = std::move(*chunk);
        currentOffset_ = 0;
    }
    const std::string_view rest = std::string_view(current_).substr(currentOffset_, piece);
    currentOffset_ += rest.size();
    handedInTurns_ += rest.size();
    // A delegate may end its process while handling output: nothing of
    // this object is touched after the delivery.
    const std::function<std::uint64_t()> clock = sliceClock_;
    auto now = [&clock] { return clock ? clock() : monotonicNs(); };
    const std::uint64_t start = now();
    deliver(rest);
    return {true, now() - start};
}

void PtyProcess::send(std::string_view data) {
    // Held even after a hand-over: the next hand-over takes it.
    if (heldInput_) {
        heldInput_->append(data);
        return;
    }
    if (inputHandedOver_)
        return;
    sendReply(data);
}

void PtyProcess::sendReply(std::string_view data) {
    if (running_) {
        if (childfd_ < 0 || !io_)
            return;
        // The channel's ordered writer stands in for a one-shot asynchronous
        // write: a non-blocking master takes partial writes, so each buffer is
        // finished, in order, before the next; a failure is printed from the
        // I/O thread (see connect) and that buffer is dropped.
        io_->write(std::string(data));
        return;
    }
    // After everything queued before the detach.
    if (forwarding_ && forward_)
        forward_->write(std::string(data));
}

std::size_t PtyProcess::queuedInputBytes() const {
    return (io_ ? io_->queuedBytes() : 0) + (forward_ ? forward_->queuedBytes() : 0) +
           (heldInput_ ? heldInput_->size() : 0);
}

void PtyProcess::holdInput() {
    if (!heldInput_)
        heldInput_.emplace();
}

void PtyProcess::releaseInput(std::string first) {
    if (std::optional<std::string> held = std::exchange(heldInput_, std::nullopt))
        first += *held;
    if (!inputHandedOver_ && !first.empty())
        sendReply(first);
}

std::string PtyProcess::handOverInput() {
    std::string rest;
    forwarding_ = false;
    if (forward_) {
        rest = forward_->close();
        forward_.reset();
    }
    if (io_)
        rest += io_->takeUnwritten();
    if (std::optional<std::string> held = std::exchange(heldInput_, std::nullopt))
        rest += *held;
    inputHandedOver_ = true;
    return rest;
}

bool PtyProcess::takesInput() const {
    if (inputHandedOver_)
        return false;
    return heldInput_ || (running_ && childfd_ >= 0 && io_) || (forwarding_ && forward_);
}

std::size_t PtyProcess::unreadInputBytes() const {
    std::size_t unread = queuedInputBytes();
    const int master = childfd_ >= 0 ? childfd_.load() : forward_ ? forward_->descriptor() : -1;
    char name[64];
    if (master < 0 || ptsname_r(master, name, sizeof name) != 0)
        return unread;
    const int other = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0)
        return unread;
    int waiting = 0;
    if (::ioctl(other, FIONREAD, &waiting) == 0 && waiting > 0)
        unread += std::size_t(waiting);
    ::close(other);
    return unread;
}

void PtyProcess::terminate() {
    closeChannel();
    forward_.reset();
    forwarding_ = false;
    childfd_ = -1;
    if (shellPid_ != 0)
        kill(shellPid_, SIGTERM);
    running_ = false;
    dropExitMonitor();
}

void PtyProcess::processExited() {
    int status = 0;
    pid_t reaped = waitpid(shellPid_, &status, WNOHANG);
    // Reaped (or never ours to reap): the id may be given to another process
    // from now on, so it is forgotten before anything could signal it.
    if (reaped == shellPid_ || (reaped < 0 && errno == ECHILD))
        shellPid_ = 0;
    QPointer<PtyProcess> self(this);
    if (delegate_)
        delegate_->ptyDidExit();
    if (!self)
        return;
    running_ = false;
    dropExitMonitor();
}

std::optional<PtyProcess::Detached> PtyProcess::detach(bool forwardingInput) {
    std::optional<Detached> detached = detachReadingOn();
    if (!detached)
        return std::nullopt;
    stopReading(forwardingInput);
    // The channel made the shared file description non-blocking; the
    // receiving process expects an ordinary descriptor.
    int flags = ::fcntl(detached->fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(detached->fd, F_SETFL, flags & ~O_NONBLOCK);
    return detached;
}

std::optional<PtyProcess::Detached> PtyProcess::detachReadingOn() {
    if (!running_ || childfd_ < 0 || !io_ || readingOn_)
        return std::nullopt;
    int dup = ::fcntl(childfd_, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return std::nullopt;
    readingOn_ = true;
    // The child is no longer this object's to reap.
    dropExitMonitor();
    return Detached{dup, shellPid_};
}

void PtyProcess::keepDelivered() {
    if (readingOn_)
        kept_.emplace();
}

std::string PtyProcess::takeDelivered() {
    std::string kept = std::exchange(kept_, std::nullopt).value_or(std::string());
    resumeAfterKept();
    return kept;
}

// Delivery paused for a full keep goes on: back into the turns.
void PtyProcess::resumeAfterKept() {
    if (std::exchange(pausedForKept_, false))
        postDrain();
}

void PtyProcess::cancelDetach() {
    kept_.reset();
    resumeAfterKept();
    if (!readingOn_)
        return;
    readingOn_ = false;
    inputHandedOver_ = false; // its input is this process's again
    // A child that ended meanwhile is reported at once.
    if (shellPid_ != 0)
        exitMonitor_ = std::make_unique<ProcessExitMonitor>(shellPid_, [this] { processExited(); });
}

void PtyProcess::stopReading(bool forwardingInput) {
    if (!readingOn_)
        return;
    readingOn_ = false;
    readingLater_ = false;
    // Input goes on through a descriptor of the terminal's own; the
    // channel's goes with the channel. After an end of file there is no
    // terminal left to write to.
    const int forward = childfd_ >= 0 ? ::fcntl(childfd_, F_DUPFD_CLOEXEC, 0) : -1;
    detaching_ = true;
    running_ = false;
    // Stops the I/O thread and waits for it: every completion already
    // running has finished (and enqueued what it read), none runs later, and
    // the descriptor given to connect is closed. Joining has no time limit,
    // but the thread never blocks outside poll, which the close wakes.
    std::string unwritten = closeChannel();
    childfd_ = -1;
    // Everything read before the stop reaches the view before the caller
    // captures the screen.
    if (currentOffset_ < current_.size())
        deliver(std::string_view(current_).substr(currentOffset_));
    current_.clear();
    currentOffset_ = 0;
    while (std::optional<std::string> chunk = nextChunk())
        deliver(*chunk);
    gather_.stop();
    turns_.remove(this);
    handedInTurns_ = 0;
    pausedForKept_ = false; // all delivered above
    // The input the child has not taken yet was typed before the stop: it
    // reaches the child all the same, ahead of what is forwarded.
    forwardingInput = forwardingInput && !inputHandedOver_;
    if (!forwardingInput)
        inputHandedOver_ = true; // the other process alone writes to the terminal
    if (forward >= 0 && (forwardingInput || !unwritten.empty())) {
        forward_ = std::make_unique<PtyChannel>(forward, 0, nullptr, logWriteFailure);
        forward_->write(std::move(unwritten));
        forwarding_ = forwardingInput;
    } else if (forward >= 0) {
        ::close(forward);
    }
}

void PtyProcess::stopForwardingInput() {
    forwarding_ = false;
    // Detached: typed input is the other process's now. (One still read
    // here takes it until its reading stops.)
    if (!readingOn_)
        inputHandedOver_ = true;
    // Nothing left to write: the descriptor goes now. Else it goes once
    // the process goes away or connects again.
    if (forward_ && forward_->queuedBytes() == 0)
        forward_.reset();
}

std::string PtyProcess::takeForwarded(int fd) {
    forwarding_ = false;
    if (!forward_)
        return {};
    const bool same = samePseudoTerminal(forward_->descriptor(), fd);
    std::string rest = forward_->close();
    forward_.reset();
    return same ? rest : std::string();
}

std::string PtyProcess::closeChannel() {
    if (!io_)
        return {};
    std::string unwritten = io_->close();
    io_.reset();
    return unwritten;
}

void PtyProcess::dropExitMonitor() {
    if (!exitMonitor_)
        return;
    exitMonitor_->cancel();
    // This may run inside the monitor's own callback: let the event loop
    // delete it once that has returned.
    exitMonitor_.release()->deleteLater();
}

} // namespace zorvik
