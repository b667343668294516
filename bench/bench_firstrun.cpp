// The first-run sheets. Goals: opening onboarding and each page change
// draw within one frame (16 ms); the acknowledgements open, every notice
// read from the resources, in under 100 ms.
#include "QtBenchMain.h"
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/AcknowledgementsView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace zorvik;

namespace {

struct Fixture {
    QTemporaryDir home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'

    Fixture() {
        AppConfig::Options options;
        options.configPath = home.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
    }
    // The agents page reads the real integrations under this HOME.
    OnboardingServices services() const {
        OnboardingServices s;
        s.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
            fn({AgentKind::claude});
        };
        s.refreshNotificationPermission = [] {};
        s.flushTelemetry = [] {};
        return s;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Built, shown and painted once: what the user sees first.
void BM_OnboardingOpens(benchmark::State& state) {
    for (auto _ : state) {
        fixture().config->setOnboardingStep(0);
        QElapsedTimer t;
        t.start();
        auto view = std::make_unique<OnboardingView>(*fixture().store, fixture().parts->agentSetup(), *fixture().config, fixture().services());
        view->show();
        view->repaint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        view->hide();
    }
}
BENCHMARK(BM_OnboardingOpens)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Next" on each page in turn: the new page built and the transition's
// first frame painted.
void BM_OnboardingPageChange(benchmark::State& state) {
    fixture().config->setOnboardingStep(0);
    auto view = std::make_unique<OnboardingView>(*fixture().store, fixture().parts->agentSetup(), *fixture().config, fixture().services());
    view->show();
    QApplication::processEvents();
    int page = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (page + 1 < OnboardingView::pageCount) {
            view->next();
            ++page;
        } else {
            view->back();
            page = OnboardingView::pageCount - 2;
        }
        view->repaint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    view->hide();
}
BENCHMARK(BM_OnboardingPageChange)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AcknowledgementsOpen(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto view = std::make_unique<AcknowledgementsView>(*fixture().store, *fixture().config);
        view->show();
        view->repaint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        view->hide();
    }
    std::size_t notices = 0;
    for (const Acknowledgement& a : Acknowledgement::all())
        notices += a.notices.size();
    state.counters["notices"] = double(notices);
}
BENCHMARK(BM_AcknowledgementsOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv, [] {
        fixture().parts.reset();
        fixture().store = nullptr;
        fixture().config.reset();
    });
}
