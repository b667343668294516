// The session model's hot reads: the sidebar's sections (rebuilt on every
// redraw and every keyboard walk) and the conversation preview of a glance
// card (a full 120 KB transcript window).
#include "status/transcripts/ConversationPreview.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include "models/DetachedTerminal.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace zorvik;

namespace {


// Builds the store afresh for each call and times only the sections() call. The first argument is
// the session count, the second turns auto-sorting of waiting sessions on or off.
void BM_OrderedSections(benchmark::State& state) {
    // Qt keeps references to argc and argv for the application's whole life, so these are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "bench_sessions";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The benchmark function runs many times but a process may hold just one application object,
    // so it is made once and never deleted.
    static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    // Declared before config and parts, so the folder is removed only after both are destroyed.
    QTemporaryDir dir;
    AppConfig::Options options;
    options.configPath = dir.filePath("config.json").toStdString();
    AppConfig config(options);
    config.setAutoSortWaiting(state.range(1) != 0);
    StoreAssembly parts(config);
    SessionStore& store = parts.store();
    const int sessions = static_cast<int>(state.range(0));
    std::vector<std::string> groups;
    for (int g = 0; g < 20; ++g)
        groups.push_back(store.groups().create("G" + std::to_string(g), std::nullopt));
    std::vector<std::string> order;
    for (int i = 0; i < sessions; ++i) {
        auto s = std::make_shared<Session>(Uuid::random().toString(), i + 1, std::nullopt, config, false,
                                           Session::Clock::now(), true,
                                           [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); });
        // Multiples of 3 stay ungrouped: of 50 sessions, 17 have no group and 33 are spread over
        // the 20 groups.
        if (i % 3)
            s->setGroupID(groups[static_cast<size_t>(i) % groups.size()]);
        if (i % 5 == 0) {
            StatusSnapshot st;
            st.state = SessionState::perm;
            // Each waiting session gets its own time, so session 0 has waited longest and ties
            // never occur.
            st.waitingSince = WallTime(std::chrono::seconds(i));
            s->agent().setStatus(st);
        }
        // Inserting at the front makes the order the reverse of the append order.
        order.insert(order.begin(), s->id());
        store.appendSession(s);
    }
    store.setOrder(order);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.groups().sections());
    state.SetItemsProcessed(state.iterations() * sessions);
}
BENCHMARK(BM_OrderedSections)->Args({50, 0})->Args({500, 0})->Args({500, 1});

std::string transcriptTail() {
    using nlohmann::json;
    std::string tail;
    int i = 0;
    // Whole message pairs are added until the size is reached, so the text can overshoot by part
    // of a pair.
    while (tail.size() < ConversationPreview::tailBytes) {
        json user = {{"message", {{"role", "user"}, {"content", "Please look at **file " + std::to_string(i) + "**"}}}};
        json reply = {{"message",
                       {{"role", "assistant"},
                        {"content", json::array({{{"type", "text"}, {"text", "## Plan\n\nI will `read` it.\n```\ncode\n```"}},
                                                 {{"type", "tool_use"}, {"name", i % 2 ? "Read" : "Bash"}}})}}}};
        // dump() without an indent escapes the newlines inside strings, so each message stays on
        // one line.
        tail += user.dump() + "\n" + reply.dump() + "\n";
        ++i;
    }
    return tail;
}

void BM_ConversationPreviewTail(benchmark::State& state) {
    const std::string tail = transcriptTail();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConversationPreview::fromTail(tail, 6));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tail.size()));
}
BENCHMARK(BM_ConversationPreviewTail);

} // namespace

BENCHMARK_MAIN();
