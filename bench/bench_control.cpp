// The control socket end to end: one list_sessions request with 50
// sessions (connect, one line each way, the command on the main thread),
// and many clients at once for the sustained request rate.
#include "control/ControlServer.h"
#include "control/SessionStoreControl.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include "models/DetachedTerminal.h"

#include "BenchProcess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zorvik;

namespace {

// One request on a fresh connection; the reply line, or empty when none.
std::string request(const std::string& path, const std::string& line) { return bench::socketRequest(path, line); }

// A store with `count` sessions behind a listening server.
struct Setup {
    // Members are destroyed in reverse order, so the server goes first, then the control, the
    // assembly and the config, and the folder holding the socket and config file last. Keep the
    // order when adding a member.
    QTemporaryDir dir;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    std::shared_ptr<SessionStoreControl> control;
    std::unique_ptr<ControlServer> server;
    std::string path;

    explicit Setup(int count) {
        // QCoreApplication keeps references to argc and argv, so both must outlive it, hence the
        // statics.
        static int argc = 1;
        static char name[] = "bench_control";
        static char* argv[] = {name, nullptr};
        // Made at most once per process and never deleted: each benchmark run builds a new Setup,
        // but only one application object may exist.
        static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        (void)app;
        AppConfig::Options options;
        options.configPath = dir.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        const std::string group = store->groups().create("Agents", std::nullopt);
        // The sessions are mixed by index. With 50 of them, the 25 odd ones join the group, the 17
        // whose index divides by 3 are in the perm state and the other 33 are working.
        for (int i = 0; i < count; ++i) {
            auto s = std::make_shared<Session>(
                Uuid::random().toString(), i + 1, std::nullopt, *config, false, Session::Clock::now(), true,
                [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); });
            s->setCustomName("Session " + std::to_string(i));
            if (i % 2)
                s->setGroupID(group);
            StatusSnapshot st;
            st.state = i % 3 ? SessionState::working : SessionState::perm;
            st.modelName = "Opus";
            st.ctxPct = 42;
            st.branch = "main";
            s->agent().setStatus(st);
            store->appendSession(s);
        }
        control = std::make_shared<SessionStoreControl>(*parts);
        path = dir.filePath("control.sock").toStdString();
        server = std::make_unique<ControlServer>(path);
        server->start(control);
    }
};

// Turns the main loop until `done` holds; the clients wake it when they finish.
void turnUntil(const std::atomic<bool>& done) {
    // The wait blocks until an event arrives, so setting `done` alone would not end it. A client
    // therefore sets the flag first and posts an empty task after; in the opposite order the loop
    // could wake, find the flag still false and block again.
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_ListSessionsRoundTrip(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)));
    const std::string line = "{\"command\":\"list_sessions\"}\n";
    std::size_t bytes = 0;
    std::int64_t lost = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::string reply;
        double seconds = 0;
        // The client needs a thread of its own: it blocks until the reply has ended, while the
        // command it asks for runs on the main thread, which must keep turning its loop.
        std::thread client([&] {
            const auto t0 = std::chrono::steady_clock::now();
            reply = request(setup.path, line);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            done = true;
            MainQueue::post([] {});
        });
        turnUntil(done);
        // Joining makes the client's plain writes to `reply` and `seconds` visible here, and lets
        // the locals it captured by reference go out of scope.
        client.join();
        // What the client sees: connect to the end of the reply.
        state.SetIterationTime(seconds);
        bytes += reply.size();
        // Only a reply that begins with the ok prefix counts as answered; an empty one, from a
        // failed connection, counts as lost.
        lost += reply.rfind("{\"ok\":true", 0) == 0 ? 0 : 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ListSessionsRoundTrip)->Arg(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Clients in parallel, each sending requests back to back.
void BM_SustainedRequests(benchmark::State& state) {
    Setup setup(50);
    const int clients = static_cast<int>(state.range(0));
    constexpr int kPerClient = 100;
    const std::string line = "{\"command\":\"list_sessions\"}\n";
    std::int64_t answered = 0, lost = 0, bytes = 0;
    for (auto _ : state) {
        // These counters are new for each iteration and are added to the totals only after every
        // client has been joined.
        std::atomic<int> finished{0};
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> ok{0}, failed{0}, size{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                for (int i = 0; i < kPerClient; ++i) {
                    const std::string reply = request(setup.path, line);
                    size += static_cast<std::int64_t>(reply.size());
                    (reply.rfind("{\"ok\":true", 0) == 0 ? ok : failed)++;
                }
                // The increment and the comparison are one atomic step, so exactly one thread, the
                // last to finish, sets `done`. Posts from earlier ones merely make the loop look
                // again and go on waiting.
                if (++finished == clients)
                    done = true;
                MainQueue::post([] {});
            });
        }
        turnUntil(done);
        for (auto& t : threads)
            t.join();
        answered += ok;
        lost += failed;
        bytes += size;
    }
    // Only successful replies count as items, so lost requests do not raise the rate. With 8
    // clients an iteration sends 800 requests, with 64 it sends 6,400.
    state.SetItemsProcessed(answered);
    state.SetBytesProcessed(bytes);
    state.counters["lost"] = static_cast<double>(lost);
}
// Rates are worked out from wall time, because the clients' work is on other threads and the main
// thread's CPU time would leave it out.
BENCHMARK(BM_SustainedRequests)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
