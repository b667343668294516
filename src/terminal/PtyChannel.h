#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zorvik {

// The reading and writing side of one pseudo-terminal master, served by one
// I/O thread that polls the descriptor together with an eventfd used to
// wake or cancel it.
//
// Reads are armed one at a time: an armed read waits until the descriptor is
// readable, reads what it holds up to `readSize` bytes (reading again while
// more comes: a pseudo-terminal gives a few KiB a read), disarms and runs
// the completion on the I/O thread; the completion arms the next read when
// it wants one.
// Writes are queued and written in order, every buffer to its last byte; a
// full terminal makes the thread wait for POLLOUT instead of dropping input.
//
// A channel whose reads are never armed only writes: the input left over
// when a terminal's reading stops goes on that way.
//
// The channel owns the descriptor: close() stops the thread, closes it and
// hands back the input not written yet; destruction drops that input.
class PtyChannel {
public:
    // `data` holds the bytes read; an empty `data` is end of file (read
    // answered 0 or EIO, which Linux answers once every holder of the child
    // side closed it), `error` the errno of a failed read (0 otherwise).
    using ReadCompletion = std::function<void(std::string data, int error)>;
    // Called on the I/O thread when a write fails for good; that buffer is
    // dropped and the following ones are still written.
    using WriteFailure = std::function<void(int error)>;

    PtyChannel(int fd, std::size_t readSize, ReadCompletion onRead, WriteFailure onWriteFailure);
    ~PtyChannel();
    PtyChannel(const PtyChannel&) = delete;
    PtyChannel& operator=(const PtyChannel&) = delete;

    int descriptor() const { return fd_; }

    // Asks for one read. Any thread, the completion included.
    void armRead();

    // Queues bytes for the child after everything queued before. Any thread.
    void write(std::string bytes);
    // Bytes queued and not yet written. Any thread.
    std::size_t queuedBytes() const { return queued_.load(std::memory_order_relaxed); }

    // Stops the I/O thread and waits for it, so no completion runs after this
    // returns; then closes the descriptor. Returns the input not written
    // yet, in order, from the first byte the terminal has not taken: each
    // byte was either written or is in it, never both. Not from the I/O
    // thread.
    std::string close();

    // Takes the input not written yet out of the queue, in order, from the
    // first byte the terminal has not taken, and leaves the channel
    // reading and writing what is queued after. Waits for a write under way
    // to end first, so each byte was either written or is in it, never
    // both. Not from the I/O thread.
    std::string takeUnwritten();

    // True on the channel's I/O thread.
    bool isCurrent() const;

private:
    void run();
    void readOnce(std::string& buffer);
    void writeQueued();
    void wake();

    int fd_;
    int wakeFd_ = -1;
    std::size_t readSize_;
    ReadCompletion onRead_;
    WriteFailure onWriteFailure_;

    // Everything queued and not written, from the offset into the first.
    std::string queuedText() const;

    std::mutex lock_; // guards the five fields below
    bool readArmed_ = false;
    bool cancelled_ = false;
    std::deque<std::string> writes_;
    std::size_t writeOffset_ = 0; // bytes of writes_.front() already written
    // The I/O thread writes the front buffer outside the lock; a take
    // waits for it.
    bool writing_ = false;
    std::condition_variable writeEnded_;
    std::atomic<std::size_t> queued_{0};

    std::thread thread_;
    bool closed_ = false;
};

} // namespace zorvik
