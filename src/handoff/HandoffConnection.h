#pragma once

#include "platform/SerialQueue.h"
#include "handoff/HandoffMessage.h"
#include "handoff/HandoffWire.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// One end of the live-update socket, as both versions use it. A reader
// thread ("handoff.read", 1 MiB stack) reads frames and hands each message
// with its descriptors to the main thread in arrival order; the serial
// queue "com.zorvik.handoff.write" writes frames in submission order. An
// end of the stream or a bad frame is reported once through `onClose`,
// always after the last `onMessage`; a local `shutdown()` reports nothing
// and closes the socket once, after earlier writes and after the reader
// has left.
//
// Owned through shared_ptr: the reader keeps the connection alive while
// it runs, callbacks hold it weakly. `start`, `send`, `flush` and the
// callbacks belong to the main thread; `shutdown` may come from any.
class HandoffConnection : public std::enable_shared_from_this<HandoffConnection> {
public:
    // Takes each received message with its descriptors, which it then owns.
    using MessageHandler = std::function<void(HandoffMessage message, std::vector<int> descriptors)>;
    // None for an end of the stream between frames, else what broke it.
    using CloseHandler = std::function<void(std::optional<std::string> error)>;
    // None when the frame was handed to the system, else why not.
    using Completion = std::function<void(std::optional<std::string> error)>;

    // Takes ownership of a connected, blocking stream socket.
    static std::shared_ptr<HandoffConnection> make(int socket);
    ~HandoffConnection();
    HandoffConnection(const HandoffConnection&) = delete;
    HandoffConnection& operator=(const HandoffConnection&) = delete;

    int socket() const { return socket_; }

    // Set before start(). With no message handler a message is dropped
    // and its descriptors closed.
    MessageHandler onMessage;
    CloseHandler onClose;

    // Sets both handlers to reach `owner` while it lives: each message
    // goes to `received`, the end to `ended`. Once the owner is gone a
    // message's descriptors are closed and the end goes nowhere.
    template <class Owner>
    void deliverTo(std::weak_ptr<Owner> owner, void (Owner::*received)(HandoffMessage, std::vector<int>),
                   void (Owner::*ended)()) {
        onMessage = [owner, received](HandoffMessage message, std::vector<int> descriptors) {
            if (auto self = owner.lock())
                (self.get()->*received)(std::move(message), std::move(descriptors));
            else
                HandoffWire::closeAll(descriptors);
        };
        onClose = [owner, ended](std::optional<std::string>) {
            if (auto self = owner.lock())
                (self.get()->*ended)();
        };
    }

    // Starts the reader. Once.
    void start();

    // Encodes `message` and writes it, with `descriptors` (which stay the
    // caller's), on the write queue, in the order sent: a long message's
    // JSON is no work of the caller's thread. An encoding or write failure
    // goes only to `completion`, on the main thread.
    void send(HandoffMessage message, std::vector<int> descriptors = {}, Completion completion = {});
    // The same for a message already in its JSON form
    // (HandoffMessageJson::encode), made on another thread.
    void sendEncoded(std::string payload, std::vector<int> descriptors = {}, Completion completion = {});

    // Returns once every frame submitted before it was written or failed.
    void flush();

    // Ends the connection from this side: wakes the reader, fails what is
    // still queued, closes the socket once. Any thread, any number of
    // times; also run when the last reference goes.
    void shutdown();

private:
    explicit HandoffConnection(int socket);

    // Counts the reader thread; waits until it has left.
    struct ReaderDone {
        std::mutex mutex;
        std::condition_variable left;
        int running = 0;
        void enter();
        void leave();
        void wait();
    };

    struct ReaderStart;
    static void* readerMain(void* start);
    void readLoop();
    void finish(std::optional<std::string> error);

    const int socket_;
    std::mutex lock_; // guards closed_ and socketReleased_
    bool closed_ = false;
    bool socketReleased_ = false;
    bool socketClosed_ = false; // written and read on the write queue only
    std::shared_ptr<ReaderDone> readerDone_ = std::make_shared<ReaderDone>();
    std::unique_ptr<SerialQueue> writeQueue_;
    // On the write queue: `payload` written, the outcome to `completion`.
    void write(const std::string& payload, const std::vector<int>& descriptors, const Completion& completion);
};

} // namespace zorvik
