#pragma once

#include "control/ConnectionPool.h"
#include "platform/SerialQueue.h"
#include "platform/UnixSocketPath.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class ControlStore;

// How long and how much one connection may take.
struct ControlServerLimits {
    std::chrono::milliseconds readTimeout{5000};   // for the whole request line, from accept
    std::size_t maxLine = 1024 * 1024;              // bytes before the newline
    std::chrono::milliseconds answerTimeout{20000}; // for the main thread's reply
    // For the save a change's reply acknowledges: past it the reply says,
    // as for a full disk, that the change applies now and is saved once the
    // disk allows, and the save goes on. Well within answerTimeout.
    std::chrono::milliseconds diskPatience{5000};
    std::size_t maxConnections = 32;                // requests served at once
    std::size_t maxWaiting = 256;                   // complete requests waiting for a thread
    // Requests whose command answers on a later turn (check_for_updates)
    // wait for it on one thread of their own, not on a worker, however
    // many there are, each until answerTimeout.
};

// The local control endpoint: a Unix-domain stream socket, "control.sock" in
// the configuration directory (or at its runtime place, where the folder
// cannot hold it: ChildEnvironment::controlSocketPath), through which programs in the sessions drive
// the application. One request per connection: the client writes one JSON
// line, the server answers one JSON line and closes. Only connections from
// this user are served. Lines are read on one thread for every connection
// (ControlLineReader); only complete requests take a worker. Commands run on
// the main thread; a command that answers later frees its worker at once,
// so no request waits behind another's network.
class ControlServer {
public:
    using Limits = ControlServerLimits;

    // The current variant's control socket: the path every session's
    // shell is given (ChildEnvironment::controlSocketPath).
    static std::filesystem::path defaultSocketPath();

    explicit ControlServer(std::filesystem::path socketPath = defaultSocketPath(), Limits limits = {});
    // Stops listening (the file stays, as with stopListening), closes the
    // connections not yet handed to a worker, lets those in progress end,
    // and joins every thread.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Whether a process listens on `socketPath` now: a connection to it is
    // taken or queued. Nothing is sent. Any thread; does not block.
    static bool answers(const std::filesystem::path& socketPath);

    // Starts listening, keeping the store weakly; nothing while already
    // listening (the store is not replaced then). A socket handed over
    // (handOverListening, listenOn) is listened on again when it is the
    // one listening at this path, so that this process is the peer of
    // every connection made from then on; otherwise it is closed, said in
    // the log, and a socket of this server's own replaces the file. A
    // socket another process answers on is left to it, and the server
    // stays off; a file nothing answers on is replaced. Any failure leaves
    // the server off, and a later start tries again, and failure() says
    // why. True when listening.
    bool start(std::weak_ptr<ControlStore> store);
    // Why the last start left the server off, as a sentence ("Another
    // Zorvik answers on …", "“…” could not be made: EACCES (Permission
    // denied)."); empty after one that listens.
    const std::string& failure() const { return failure_; }
    // Stops listening and removes the socket file; nothing while off.
    void stop();
    // Stops listening and leaves the socket file for a process that takes
    // it over (a socket kept by handOverListening is closed, not shut);
    // nothing while off. From then on a connection is refused; one made
    // before is still answered when its line arrives within a second.
    void stopListening();

    // Stops accepting and returns the listening socket, kept open here,
    // for a process that takes it over: connections made from now on wait
    // in its queue for that process, none is refused, and those this
    // server had taken are answered here. The server is off; a later
    // start takes the kept socket up again (a live update rolled back),
    // stop and stopListening close it. The descriptor stays this
    // server's. -1 while off with nothing kept.
    int handOverListening();
    // Takes `fd`, said to be the socket listening on this server's path
    // (handed over by the process that served it), for the next start to
    // listen on instead of making its own; start checks it first. The
    // server owns it from now on. Nothing while listening (and `fd` is
    // closed).
    void listenOn(int fd);

    // Listens on `path` from the next start: the application gives the
    // server it owns the socket of the home it runs in each time it
    // starts it. Nothing while listening.
    void setSocketPath(std::filesystem::path path) {
        if (!listener_)
            path_ = std::move(path);
    }

    bool isListening() const { return listener_ != nullptr; }
    const std::filesystem::path& socketPath() const { return path_; }

    // The longest socket path the server binds, in bytes.
    static constexpr std::size_t maxPathBytes = UnixSocketPath::maxPathBytes;

    struct Core;
    struct Listener;

private:
    // Serves the listening socket `fd`, owning it from now on; closes it
    // and says why in failure() when it cannot.
    bool listen(int fd);

    std::filesystem::path path_;
    std::string failure_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Listener> listener_;
    // A listening socket the next start takes up instead of binding one:
    // kept at a hand-over, or given by the process that handed it over.
    int kept_ = -1;
    // Stopped listeners whose readers may still be answering the
    // connections they had taken; ended at once when the server goes.
    std::vector<std::shared_ptr<Listener>> finishing_;
    // Destroyed in reverse order: the accept loop stops before the pool.
    ConnectionPool pool_;
    SerialQueue acceptQueue_;
};

} // namespace zorvik
