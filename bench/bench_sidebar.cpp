// The sidebar's drawing with 200 sessions in every state: one full redraw
// of the visible column (goal: under 8 ms), the whole list of 200 rows, and
// one session's status change (its row alone redraws).
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include "models/DetachedTerminal.h"

#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <chrono>
#include <memory>

using namespace zorvik;

namespace {

StatusSnapshot statusFor(int i) {
    static const std::optional<SessionState> states[] = {SessionState::working, SessionState::perm, SessionState::ask,
                                                         SessionState::plan,    SessionState::pr,   SessionState::idle,
                                                         std::nullopt};
    StatusSnapshot s;
    s.state = states[i % 7];
    if (!s.state)
        return s;
    s.agent = AgentKind::claude;
    s.activity = "Editing src/ui/sidebar/file" + std::to_string(i) + ".cpp";
    s.modelName = "Claude Sonnet 4.5";
    s.ctxPct = (i * 7) % 100 + 0.5 * (i % 2);
    s.mode = i % 3 ? "acceptEdits" : "default";
    s.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(i);
    s.branch = "feature/branch-" + std::to_string(i);
    if (i % 11 == 0)
        s.issue = ClaudeIssue::apiError;
    return s;
}

// One application, store and sidebar for every benchmark of the binary.
struct World {
    QTemporaryDir home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    std::unique_ptr<SidebarView> sidebar;

    World() {
        qputenv("HOME", home.path().toUtf8());
        AppConfig::Options options;
        options.configPath = home.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        std::vector<std::string> groups;
        for (int g = 0; g < 5; ++g)
            groups.push_back(store->groups().create("Group " + std::to_string(g), std::nullopt));
        for (int i = 0; i < 200; ++i) {
            auto s = std::make_shared<Session>(Uuid::random().toString(), i + 1, std::nullopt, *config, false,
                                               Session::Clock::now(), true, [](const SessionTerminalOptions&) {
                                                   return std::make_unique<DetachedTerminal>();
                                               });
            s->setCustomName("Session " + std::to_string(i));
            s->agent().setStatus(statusFor(i));
            if (i % 4 == 0)
                s->setGroupID(groups[static_cast<size_t>(i) % groups.size()]);
            if (i % 13 == 0)
                s->setMuted(true);
            store->appendSession(s);
        }
        sidebar = std::make_unique<SidebarView>(*parts, *config);
        sidebar->resize(280, 900);
        sidebar->show();
        QCoreApplication::processEvents();
    }
};

// Made on first use and ended by main() before the QApplication: widgets
// must never outlive the application object (a function-local static would
// be destroyed after main returns, with the application already gone).
std::unique_ptr<World> theWorld;

World& world() {
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_SidebarVisibleRedraw(benchmark::State& state) {
    World& w = world();
    QImage target(w.sidebar->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        w.sidebar->render(&p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SidebarVisibleRedraw)->Unit(benchmark::kMillisecond);

void BM_SidebarAllRowsRedraw(benchmark::State& state) {
    World& w = world();
    QWidget* list = w.sidebar->list()->widget();
    QImage target(list->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        list->render(&p);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.sidebar->rows().size()));
}
BENCHMARK(BM_SidebarAllRowsRedraw)->Unit(benchmark::kMillisecond);

// A status change of one session: the row recomputes its parts and only it
// is repainted.
void BM_SidebarOneStatusChange(benchmark::State& state) {
    World& w = world();
    Session* s = w.store->sessions()[3].get();
    int i = 0;
    for (auto _ : state) {
        StatusSnapshot st = s->agent().status();
        st.activity = "Step " + std::to_string(++i);
        s->agent().setStatus(st);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SidebarOneStatusChange)->Unit(benchmark::kMicrosecond);

// One spinner step of a working row: only its indicator is exposed.
void BM_SidebarSpinnerStep(benchmark::State& state) {
    World& w = world();
    SessionRowView* row = w.sidebar->row(w.store->sessions()[0]->id());
    const QRegion indicator(row->indicatorRect().toAlignedRect());
    QImage target(row->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        row->render(&p, QPoint(), indicator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SidebarSpinnerStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return zorvik::bench::runWithWidgets(argc, argv, [] { theWorld.reset(); });
}
