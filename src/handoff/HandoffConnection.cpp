/*
 * Runs a socket with a detached reader thread and a serial write queue, and reports to its owner
 * through the main queue. Incoming frames are decoded on the reader; outgoing ones are encoded and
 * written on the queue. The two meet at the close: shutdown() wakes the reader, then queues a job
 * that waits for ReaderDone to count no reader before it gives up the descriptor. closed_ silences
 * the report of the end, while socketClosed_ turns later writes into failures.
 */
#include "handoff/HandoffConnection.h"

#include "platform/MainQueue.h"
#include "handoff/HandoffWire.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvik {

namespace {

using HandoffWire::closeAll;

constexpr std::size_t readerStack = 1024 * 1024;

} // namespace

void HandoffConnection::ReaderDone::enter() {
    std::lock_guard guard(mutex);
    ++running;
}

void HandoffConnection::ReaderDone::leave() {
    {
        std::lock_guard guard(mutex);
        --running;
    }
    // The waiter may go on to destroy the connection at once; the reader's own reference in
    // ReaderStart keeps this mutex and condition alive until the call returns.
    left.notify_all();
}

void HandoffConnection::ReaderDone::wait() {
    std::unique_lock guard(mutex);
    // Returns at once when start() was never called, since the count is still 0.
    left.wait(guard, [this] { return running == 0; });
}

std::shared_ptr<HandoffConnection> HandoffConnection::make(int socket) {
    return std::shared_ptr<HandoffConnection>(new HandoffConnection(socket));
}

HandoffConnection::HandoffConnection(int socket)
    : socket_(socket), writeQueue_(std::make_unique<SerialQueue>("com.zorvik.handoff.write")) {}

HandoffConnection::~HandoffConnection() {
    shutdown();
    // Runs the queued writes and the final close, then joins the queue.
    writeQueue_.reset();
}

struct HandoffConnection::ReaderStart {
    std::weak_ptr<HandoffConnection> connection;
    std::shared_ptr<ReaderDone> done;
};

void HandoffConnection::start() {
    // Counted before the thread exists, so a close queued right away also waits for a reader that
    // has not begun to run.
    readerDone_->enter();
    auto* begin = new ReaderStart{weak_from_this(), readerDone_};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, readerStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &HandoffConnection::readerMain, begin);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // No thread took over the argument, so it is freed here; without the leave() below the
        // final close would wait forever.
        delete begin;
        readerDone_->leave();
        finish("the reader thread could not start");
        return;
    }
    pthread_setname_np(thread, "handoff.read");
}

void* HandoffConnection::readerMain(void* argument) {
    const std::unique_ptr<ReaderStart> begin(static_cast<ReaderStart*>(argument));
    if (std::shared_ptr<HandoffConnection> self = begin->connection.lock()) {
        self->readLoop();
        // The socket is not touched from here on, so the final close may
        // go ahead even while this thread drops the last reference.
        begin->done->leave();
        return nullptr;
    }
    // The last reference went before this thread got to run; the queued close still waits for this
    // call.
    begin->done->leave();
    return nullptr;
}

void HandoffConnection::readLoop() {
    for (;;) {
        HandoffWire::Frame frame;
        try {
            frame = HandoffWire::receive(socket_);
        } catch (const HandoffWire::Failure& failure) {
            finish(failure.kind() == HandoffWire::Failure::Kind::closed ? std::nullopt
                                                                         : std::optional(failure.text()));
            return;
        }
        std::optional<HandoffMessage> message;
        try {
            message = HandoffMessageJson::decode(std::move(frame.payload));
        } catch (const HandoffMessageError& error) {
            // These descriptors reach no handler, so nothing else would close them.
            closeAll(frame.descriptors);
            finish(std::string(error.what()));
            return;
        }
        // finish() posts from this same thread, which puts onClose behind the messages posted
        // here.
        MainQueue::post([weak = weak_from_this(), message = std::move(*message),
                         descriptors = std::move(frame.descriptors)]() mutable {
            const auto self = weak.lock();
            if (self && self->onMessage)
                self->onMessage(std::move(message), std::move(descriptors));
            else
                closeAll(descriptors);
        });
    }
}

void HandoffConnection::finish(std::optional<std::string> error) {
    {
        std::lock_guard guard(lock_);
        // After a local shutdown() the reader's failed receive stops here unreported.
        if (closed_)
            return;
        closed_ = true;
    }
    MainQueue::post([weak = weak_from_this(), error = std::move(error)] {
        const auto self = weak.lock();
        if (self && self->onClose)
            self->onClose(error);
    });
}

void HandoffConnection::send(HandoffMessage message, std::vector<int> descriptors, Completion completion) {
    // Capturing a plain this holds because the destructor drains the queue before any member goes.
    writeQueue_->async([this, message = std::move(message), descriptors = std::move(descriptors),
                        completion = std::move(completion)] {
        std::string payload;
        try {
            payload = HandoffMessageJson::encode(message);
        } catch (const HandoffMessageError& error) {
            if (completion)
                MainQueue::post([completion, text = std::string(error.what())] { completion(text); });
            return;
        }
        write(payload, descriptors, completion);
    });
}

void HandoffConnection::sendEncoded(std::string payload, std::vector<int> descriptors, Completion completion) {
    writeQueue_->async([this, payload = std::move(payload), descriptors = std::move(descriptors),
                        completion = std::move(completion)] { write(payload, descriptors, completion); });
}

void HandoffConnection::write(const std::string& payload, const std::vector<int>& descriptors,
                              const Completion& completion) {
    std::optional<std::string> failure;
    // Once closed, the descriptor's number may belong to another file, so it must not be written
    // to.
    if (socketClosed_) {
        failure = HandoffWire::Failure::closed().text();
    } else {
        try {
            HandoffWire::send(socket_, payload, descriptors);
        } catch (const HandoffWire::Failure& f) {
            failure = f.text();
        }
    }
    if (completion)
        MainQueue::post([completion, failure] { completion(failure); });
}

void HandoffConnection::flush() {
    // An empty job on a serial queue returns only after all those queued before it.
    writeQueue_->sync([] {});
}

void HandoffConnection::shutdown() {
    {
        std::lock_guard guard(lock_);
        // Set before the socket is shut down, so the end the reader then meets counts as local.
        closed_ = true;
        if (socketReleased_)
            return;
        socketReleased_ = true;
    }
    ::shutdown(socket_, SHUT_RDWR);
    // Closing while the reader is still in receive() could let it read from a reused descriptor
    // number.
    writeQueue_->async([this, done = readerDone_] {
        done->wait();
        ::close(socket_);
        socketClosed_ = true;
    });
}

} // namespace zorvik
