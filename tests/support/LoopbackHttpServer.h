#pragma once

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to a
// web service: it records every request (method, path, headers, body,
// arrival time) and answers each path with scripted replies. It runs on a
// thread of its own, so it answers while the test blocks or spins its own
// event loop. Nothing leaves the machine.
class LoopbackHttpServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::string method;
        std::string path; // without the query
        std::string query;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
        Clock::time_point at;

        std::string header(const std::string& lowerName) const {
            auto it = headers.find(lowerName);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
        // Waited before the answer is written.
        std::chrono::milliseconds delay{0};
        // No Content-Length: the body ends when the connection closes.
        bool withoutLength = false;
        // No answer: the connection is reset.
        bool reset = false;
        // After `body`, `stream` over and over, `streamBytes` bytes in all
        // (-1: without end), in pieces of `pieceBytes`, one every
        // `pieceEvery` (zero: every millisecond, 64 MB/s with the default
        // piece, as a fast network sends; at the speed of memory a body
        // without end would keep the client's network thread reading
        // without a break). The server never holds more than a few pieces
        // unsent, so an endless or huge body costs it no memory. Without
        // `declaredLength` an endless body has no Content-Length and a
        // finite one its true length.
        std::string stream;
        std::int64_t streamBytes = 0;
        std::size_t pieceBytes = 64 * 1024;
        std::chrono::milliseconds pieceEvery{0};
        // The Content-Length announced, whatever follows.
        std::optional<std::int64_t> declaredLength;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;

    // The answers to `path`, one per request in turn; the last one repeats.
    // A path without a script is answered 200 with an empty body.
    void script(const std::string& path, std::vector<Reply> replies);

    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& path) const;

    // Waits until at least `count` requests have arrived or `limit` passes,
    // running the calling thread's Qt events meanwhile; true when they did.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    class Worker;
    friend class Worker;

    Reply nextReply(const std::string& path);
    void recordRequest(Request request);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::map<std::string, std::vector<Reply>> scripts_;
    std::map<std::string, std::size_t> answered_;
    std::uint16_t port_ = 0;
    QThread thread_;
    Worker* worker_ = nullptr;
};

} // namespace zorvik::test
