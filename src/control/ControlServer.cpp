#include "control/ControlServer.h"

#include "control/ControlCommands.h"
#include "control/ControlLineReader.h"
#include "catalog/UnsavedChange.h"
#include "models/ChildEnvironment.h"
#include "catalog/AppVariant.h"
#include "platform/ErrnoName.h"
#include "platform/MainQueue.h"
#include "platform/Log.h"
#include "platform/OwnFile.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

namespace zorvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 128;
// How often a connection waiting for the main thread looks for shutdown.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

class DeferredReplies;

// The reply a connection waits for: filled on the main thread (or on the
// session list's writer, once the save it acknowledges is on disk), read on
// the connection's thread. A request that has not started when the wait ends
// is called off, so a client that retries does not run it twice.
// `deferred`: the command ran and will answer on a later turn; `waiter`:
// the connection was handed to the deferred replies, to be woken.
struct PendingReply {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::string> bytes;
    bool started = false;
    bool cancelled = false;
    bool deferred = false;
    std::weak_ptr<DeferredReplies> waiter;
};

// Connections whose command answers on a later turn, each with its
// deadline: one thread waits for all of them and writes each reply (or
// the time-out reply) when it is there, so they hold no worker. It takes
// any number: each costs a descriptor and an entry until its deadline, and
// none holds up a request behind it. Replies of such commands are small:
// each is written without blocking, and a client that does not take it
// loses it. Thread: its own, started with the first connection; add and
// wake from any; stop joins it and is called before the server goes.
class DeferredReplies {
public:
    using Untrack = std::function<void(int fd)>;

    DeferredReplies() = default;
    ~DeferredReplies() { stop(); }

    // Takes charge of `fd` until the reply or the deadline; false once
    // stopped, and nothing taken.
    bool add(int fd, std::shared_ptr<PendingReply> pending, Clock::time_point deadline, Untrack untrack) {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        entries_.push_back({fd, std::move(pending), deadline, std::move(untrack)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        woken_ = true;
        wake_.notify_all();
        return true;
    }

    void wake() {
        std::lock_guard lock(mutex_);
        woken_ = true;
        wake_.notify_all();
    }

    // Closes every connection still waiting, unanswered, and joins.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Entry {
        int fd;
        std::shared_ptr<PendingReply> pending;
        Clock::time_point deadline;
        Untrack untrack;
    };

    void run() {
        for (;;) {
            // The list's lock and a reply's lock are never held together:
            // the main thread takes a reply's, then wakes this thread.
            std::vector<std::pair<std::shared_ptr<PendingReply>, Clock::time_point>> watched;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    break;
                woken_ = false;
                for (const Entry& e : entries_)
                    watched.emplace_back(e.pending, e.deadline);
            }
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            std::set<PendingReply*> due;
            for (const auto& [pending, deadline] : watched) {
                bool ready;
                {
                    std::lock_guard one(pending->mutex);
                    ready = pending->bytes.has_value();
                }
                if (ready || deadline <= now)
                    due.insert(pending.get());
                else
                    next = std::min(next, deadline);
            }
            std::vector<Entry> answered;
            {
                std::lock_guard lock(mutex_);
                for (auto it = entries_.begin(); it != entries_.end();) {
                    if (due.contains(it->pending.get())) {
                        answered.push_back(std::move(*it));
                        it = entries_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            for (Entry& e : answered)
                answer(e);
            std::unique_lock lock(mutex_);
            const auto wakes = [&] { return stopping_ || woken_; };
            if (next == Clock::time_point::max())
                wake_.wait(lock, wakes);
            else
                wake_.wait_until(lock, next, wakes);
        }
        std::lock_guard lock(mutex_);
        for (Entry& e : entries_) {
            e.untrack(e.fd);
            ::close(e.fd);
        }
        entries_.clear();
    }

    static void answer(Entry& e) {
        std::string bytes;
        {
            std::lock_guard lock(e.pending->mutex);
            if (!e.pending->bytes && !e.pending->started)
                e.pending->cancelled = true;
            bytes = e.pending->bytes.value_or(std::string(ControlCommands::timeoutReply));
        }
        bytes += '\n';
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(e.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        e.untrack(e.fd);
        ::close(e.fd);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> entries_;
    std::thread thread_;
    bool woken_ = false;
    bool stopping_ = false;
};

} // namespace

struct ControlServer::Core : std::enable_shared_from_this<ControlServer::Core> {
    Limits limits;
    std::weak_ptr<ControlStore> store; // main thread only
    std::atomic<bool> shuttingDown{false};
    std::mutex activeMutex;
    std::set<int> active; // connections being served
    std::shared_ptr<DeferredReplies> deferred;

    // False when the connection was handed to the deferred replies, which
    // then close it.
    bool serve(int fd, std::string line);
    // The reply, or none when the connection was handed over.
    std::optional<std::string> handle(int fd, std::string line);
    static void writeAll(int fd, std::string bytes);
    bool trackActive(int fd);
    void untrackActive(int fd);
    void interruptAll();
};

// One listening socket and what its reader is asked. Shared by the server
// and the reader's task; the wake descriptor lives as long as this, so a
// late request never writes to a descriptor number reused elsewhere.
struct ControlServer::Listener {
    using Ending = ControlLineReader::Ending;
    int fd = -1;
    int wake = -1;
    std::atomic<Ending> ending{Ending::no};
    std::atomic<bool> ended{false};

    ~Listener() {
        if (wake >= 0)
            ::close(wake);
    }
    // Raises the request (never lowers it) and wakes the reader.
    void end(Ending how) {
        Ending was = ending.load();
        while (was < how && !ending.compare_exchange_weak(was, how)) {
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }
};

bool ControlServer::Core::trackActive(int fd) {
    std::lock_guard lock(activeMutex);
    if (shuttingDown)
        return false;
    active.insert(fd);
    return true;
}

void ControlServer::Core::untrackActive(int fd) {
    std::lock_guard lock(activeMutex);
    active.erase(fd);
}

void ControlServer::Core::interruptAll() {
    {
        std::lock_guard lock(activeMutex);
        shuttingDown = true;
        for (int fd : active)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (deferred)
        deferred->stop();
}

bool ControlServer::Core::serve(int fd, std::string line) {
    if (!trackActive(fd))
        return true;
    // A client that stops reading cannot hold the thread for ever.
    const auto ms = limits.readTimeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::optional<std::string> reply = handle(fd, std::move(line));
    if (!reply)
        return false;
    if (!shuttingDown)
        writeAll(fd, std::move(*reply));
    untrackActive(fd);
    return true;
}

std::optional<std::string> ControlServer::Core::handle(int fd, std::string line) {
    auto pending = std::make_shared<PendingReply>();
    // The closure may outlive the server; it reaches the store through it
    // only while both exist.
    MainQueue::post([pending, self = weak_from_this(), line = std::move(line)] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->cancelled)
                return;
            pending->started = true;
        }
        std::shared_ptr<ControlStore> store;
        auto patience = Limits{}.diskPatience;
        if (auto core = self.lock()) {
            store = core->store.lock();
            patience = core->limits.diskPatience;
        }
        ControlCommands::respond(line, store.get(), [pending, store, patience](std::string bytes) {
            // The first of the save's end and the disk's silence answers.
            auto reply = [pending](std::string bytes) {
                std::shared_ptr<DeferredReplies> waiter;
                {
                    std::lock_guard lock(pending->mutex);
                    if (pending->bytes)
                        return;
                    pending->bytes = std::move(bytes);
                    pending->ready.notify_all();
                    waiter = pending->waiter.lock();
                }
                if (waiter)
                    waiter->wake();
            };
            if (!store || !MainQueue::isMainThread()) {
                reply(std::move(bytes));
                return;
            }
            // The reply follows the save of what it acknowledges, written
            // off the main thread, and says so when that save failed.
            auto acknowledged = std::make_shared<const std::string>(std::move(bytes));
            store->flushPendingSaves([reply, acknowledged](const std::optional<std::string>& notSaved) {
                reply(notSaved ? ControlCommands::unsaved(*acknowledged, *notSaved) : *acknowledged);
            });
            {
                std::lock_guard lock(pending->mutex);
                if (pending->bytes)
                    return;
            }
            // A disk that does not answer (a hung mount) is answered for
            // as a full one is: the change applies, and is saved once the
            // disk takes it.
            QTimer::singleShot(patience, [reply, acknowledged] {
                reply(ControlCommands::unsaved(*acknowledged, savedWhenTheDiskAllows(diskNotAnswering)));
            });
        });
        // Not answered yet: the command answers on a later turn.
        std::lock_guard lock(pending->mutex);
        if (!pending->bytes) {
            pending->deferred = true;
            pending->ready.notify_all();
        }
    });
    const auto deadline = Clock::now() + limits.answerTimeout;
    std::unique_lock lock(pending->mutex);
    while (!pending->bytes && !shuttingDown) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        // Waiting for a later turn frees the worker for other requests.
        // The reply's lock is let go first: the deferred replies take it.
        if (pending->deferred && deferred) {
            pending->waiter = deferred;
            lock.unlock();
            const bool handed = deferred->add(fd, pending, deadline, [self = weak_from_this()](int done) {
                if (auto core = self.lock())
                    core->untrackActive(done);
            });
            if (handed)
                return std::nullopt;
            lock.lock();
            pending->waiter.reset(); // stopped: the server is going, and this worker ends the wait
            if (pending->bytes)
                break;
        }
        pending->ready.wait_for(lock, std::min<Clock::duration>(deadline - now, kWaitSlice));
    }
    if (pending->bytes)
        return *pending->bytes;
    if (!pending->started)
        pending->cancelled = true;
    return std::string(ControlCommands::timeoutReply);
}

void ControlServer::Core::writeAll(int fd, std::string bytes) {
    bytes += '\n';
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

bool ControlServer::answers(const std::filesystem::path& socketPath) {
    const std::string path = socketPath.string();
    if (path.size() > maxPathBytes)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    // A listener whose queue is full is busy, not gone.
    const bool listening = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

std::filesystem::path ControlServer::defaultSocketPath() {
    // The same path every session's shell is given.
    return ChildEnvironment::controlSocketPath(AppVariants::configDir(AppVariants::current()));
}

ControlServer::ControlServer(std::filesystem::path socketPath, Limits limits)
    : path_(std::move(socketPath)),
      core_(std::make_shared<Core>()),
      pool_("app.zorvik.control.conn", limits.maxConnections, limits.maxWaiting),
      acceptQueue_("app.zorvik.control") {
    core_->limits = limits;
    core_->deferred = std::make_shared<DeferredReplies>();
}

ControlServer::~ControlServer() {
    if (kept_ >= 0)
        ::close(kept_);
    if (listener_)
        finishing_.push_back(std::move(listener_));
    for (const auto& listener : finishing_)
        listener->end(Listener::Ending::now);
    core_->interruptAll();
}

bool ControlServer::start(std::weak_ptr<ControlStore> store) {
    if (listener_)
        return true;
    core_->store = std::move(store);
    const std::string path = path_.string();
    // A socket handed over (by the version this one replaces, or back to
    // this one after a rollback) is listened on once it proves to be the
    // one at this path; what waits in its queue is answered here.
    bool handedOver = false;
    if (kept_ >= 0) {
        const int fd = std::exchange(kept_, -1);
        if (UnixSocketPath::listenAgain(fd, path_, kBacklog))
            return listen(fd);
        const int error = errno;
        ::close(fd);
        handedOver = true;
        Log::write("control", "The control socket handed over is not the one listening at " + path + " (" +
                                  errnoDescription(error) + "), so this Zorvik makes its own there.");
    }
    // Another process of this settings folder serves its sessions here: its
    // socket is left to it. A file nothing answers on was left by an
    // earlier run, and is replaced, as is the one of the process that
    // handed this one its socket, which has stepped aside.
    if (!handedOver && answers(path_)) {
        failure_ = "Another Zorvik answers on \u201C" + path + "\u201D.";
        Log::write("control", "Another Zorvik answers on " + path + ", so this one does not listen there.");
        return false;
    }
    const auto fail = [this, &path](int error) {
        failure_ = "\u201C" + path + "\u201D could not be made: " + errnoDescription(error) + ".";
        return false;
    };
    if (path.size() > maxPathBytes)
        return fail(ENAMETOOLONG);
    ::unlink(path.c_str());
    if (!OwnFile::makePrivateFolder(path_.parent_path())) {
        const int error = errno;
        const std::string refused = OwnFile::folderRefusal(path_.parent_path());
        if (refused.empty())
            return fail(error != 0 && error != EEXIST ? error : ENOTDIR);
        failure_ = refused;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The file is 0600 from the moment it exists.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, kBacklog) != 0) {
        const int error = bound != 0 ? bindError : errno;
        ::close(fd);
        return fail(error);
    }
    ::chmod(path.c_str(), 0600);
    if (listen(fd))
        return true;
    ::unlink(path.c_str());
    return false;
}

bool ControlServer::listen(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        failure_ = "\u201C" + path_.string() + "\u201D could not be served: " + errnoDescription(error) + ".";
        return false;
    }
    failure_.clear();
    auto listener = std::make_shared<Listener>();
    listener->fd = fd;
    listener->wake = wake;
    ControlLineReader reader;
    reader.readTimeout = core_->limits.readTimeout;
    reader.maxLine = core_->limits.maxLine;
    reader.hand = [weak = std::weak_ptr<Core>(core_), pool = &pool_](int conn, const std::string& line) {
        return pool->tryPost([weak, conn, line] {
            if (auto c = weak.lock(); c && !c->serve(conn, line))
                return; // the deferred replies close it
            ::close(conn);
        });
    };
    acceptQueue_.async([listener, reader = std::move(reader)] {
        reader.run(listener->fd, listener->wake, listener->ending);
        listener->ended = true;
    });
    listener_ = std::move(listener);
    return true;
}

int ControlServer::handOverListening() {
    if (!listener_)
        return kept_;
    // The reader closes its copy; this one keeps the socket, and its
    // queue, open for the process taking it over and for a rollback. The
    // socket is never shut: the process taking it over accepts on it.
    kept_ = ::fcntl(listener_->fd, F_DUPFD_CLOEXEC, 0);
    if (kept_ < 0) {
        stopListening();
        return -1;
    }
    listener_->end(Listener::Ending::leaveQueued);
    std::erase_if(finishing_, [](const auto& listener) { return listener->ended.load(); });
    finishing_.push_back(std::move(listener_));
    return kept_;
}

void ControlServer::listenOn(int fd) {
    if (listener_) {
        ::close(fd);
        return;
    }
    if (kept_ >= 0)
        ::close(kept_);
    kept_ = fd;
}

void ControlServer::stopListening() {
    if (kept_ >= 0)
        ::close(std::exchange(kept_, -1));
    if (!listener_)
        return;
    // Refused from this moment, not from when the reader next wakes: the
    // process taking the socket over may look for a listener at once. The
    // reader still takes the connections queued before.
    ::shutdown(listener_->fd, SHUT_RD);
    listener_->end(Listener::Ending::finishTaken);
    std::erase_if(finishing_, [](const auto& listener) { return listener->ended.load(); });
    finishing_.push_back(std::move(listener_));
}

void ControlServer::stop() {
    if (!listener_ && kept_ < 0)
        return;
    stopListening();
    ::unlink(path_.string().c_str());
}

} // namespace zorvik
