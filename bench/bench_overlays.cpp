// One keystroke in each overlay. Goals: the palette and the quick switcher
// re-filter over 500 sessions in under 2 ms; search across 50 sessions of
// 10,000 lines of 100 columns takes under 30 ms; the find bar over 200,000
// scrollback lines takes under 20 ms.
#include "catalog/AppConfig.h"
#include "models/DetachedTerminal.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalFind.h"
#include "ui/ShellActions.h"
#include "ui/PaletteItems.h"
#include "ui/overlays/SessionSearch.h"
#include "ui/overlays/SwitcherMatches.h"
#include "terminalview/VtTerminal.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <memory>
#include <random>
#include <string>

using namespace zorvik;

namespace {

// A session's terminal that is only an engine full of text, read the way
// the program's own terminal reads it.
class TextTerminal final : public DetachedTerminal {
public:
    // Columns, rows and scrollback. The width equals the length output() cuts its lines to, so no
    // line is longer than a row.
    explicit TextTerminal(int lines) : engine_({100, 24, lines}) {}
    vt::Terminal& engine() { return engine_; }
    std::string bufferText() const override { return engine_.exportText(engine_.activeBuffer()); }
    void forEachBufferLine(const std::function<bool(std::string_view)>& visit) const override {
        engine_.forEachLineText(engine_.activeBuffer(), [&](zorvik::vt::AbsoluteLine, std::string_view line) { return visit(line); });
    }

private:
    vt::Terminal engine_;
};

// Lines of 100 columns of words, like build and test output.
std::string output(int lines, unsigned seed) {
    static const char* words[] = {"compile", "src/ui/overlays", "warning", "test", "passed", "linking", "object",
                                  "42", "[ok]", "Building", "CXX", "ms", "module", "render", "queue"};
    // A given seed yields the same text on every run, which keeps timings comparable.
    std::mt19937 rng(seed);
    std::string out;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        // Stops at the first length of 100 or more, so the last word may overshoot: 98 characters
        // plus "warning " make 106, and resize() cuts them back to 100.
        while (line.size() < 100) {
            line += words[rng() % std::size(words)];
            line += ' ';
        }
        line.resize(100);
        out += line + "\r\n";
    }
    return out;
}

// Members are destroyed last to first, so the assembly goes before the config it was built from,
// and the temporary directory goes last.
struct World {
    QTemporaryDir home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    ShellActions actions;

    explicit World(int sessions, int lines) {
        // Set before the config and the stores are built, so that a lookup of HOME made by them
        // finds the temporary directory. It applies to the whole process and is not put back.
        qputenv("HOME", home.path().toUtf8());
        AppConfig::Options options;
        options.configPath = home.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        for (int i = 0; i < sessions; ++i) {
            auto s = std::make_shared<Session>(
                Uuid::random().toString(), i + 1, std::nullopt, *config, false, Session::Clock::now(), true,
                [lines, i](const SessionTerminalOptions&) {
                    auto t = std::make_unique<TextTerminal>(lines);
                    // The palette and switcher cases pass 0 lines: they need 500 sessions but no
                    // text, so their engines stay empty.
                    if (lines > 0)
                        t->engine().feed(output(lines, unsigned(i)));
                    return t;
                });
            s->setCustomName("Session " + std::to_string(i) + " of the sprint");
            StatusSnapshot st;
            st.state = i % 3 ? SessionState::perm : SessionState::working;
            st.branch = "feature/branch-" + std::to_string(i);
            // A fixed time. The switcher case passes 1000000100 as its own time, 100 s later, so
            // the subtitles do not depend on the real clock.
            st.waitingSince = WallTime(std::chrono::seconds(1000000000));
            s->agent().setStatus(st);
            s->setShellBranch("shell-" + std::to_string(i));
            store->appendSession(s);
        }
    }
};

void BM_PaletteKeystroke500Sessions(benchmark::State& state) {
    World w(500, 0);
    const PaletteSources sources{*w.store, *w.config, w.actions, {}, {}};
    for (auto _ : state) {
        // Built anew in each pass, so the figure covers listing the items as well as matching
        // them.
        const auto items = PaletteItems::build(sources);
        benchmark::DoNotOptimize(PaletteItems::matches(items, "go to: session 4"));
    }
}
BENCHMARK(BM_PaletteKeystroke500Sessions)->Unit(benchmark::kMillisecond);

void BM_SwitcherKeystroke500Sessions(benchmark::State& state) {
    World w(500, 0);
    for (auto _ : state) {
        // The text "branch-4" occurs in the branches of 111 of the 500 sessions: 4, 40 to 49 and
        // 400 to 499. Subtitles are made only for the sessions the filter returns.
        const auto shown = SwitcherMatches::filter(w.store->displaySessions(), "branch-4");
        for (Session* s : shown)
            benchmark::DoNotOptimize(SwitcherMatches::subtitle(*s, WallTime(std::chrono::seconds(1000000100))));
    }
}
BENCHMARK(BM_SwitcherKeystroke500Sessions)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke50SessionsOf10000Lines(benchmark::State& state) {
    World w(50, 10000);
    // Fetched once, outside the timed loop, so only the search over the 500,000 lines counts. The
    // query spans two words, as where "src/ui/overlays" is followed by "warning".
    const auto sessions = w.store->displaySessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionSearch::search(sessions, "overlays warn"));
}
BENCHMARK(BM_SearchKeystroke50SessionsOf10000Lines)->Unit(benchmark::kMillisecond);

void BM_FindBarKeystroke200000Lines(benchmark::State& state) {
    vt::Terminal t({100, 24, 200000});
    // The 200,000 lines fit in the scrollback and the 24 screen rows together, so none is pushed
    // out. Feeding them and building the matcher stay outside the timing.
    t.feed(output(200000, 7));
    const TextMatcher matcher("linking obj");
    for (auto _ : state)
        benchmark::DoNotOptimize(TerminalFind::findAll(t, matcher));
}
BENCHMARK(BM_FindBarKeystroke200000Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return zorvik::bench::runWithWidgets(argc, argv); }
