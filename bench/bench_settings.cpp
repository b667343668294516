// The Settings window. Goals: a keystroke in its search field re-filters
// the form in under 3 ms; the first opening takes under 150 ms with 500
// font families installed, later openings under 40 ms; the agent
// integration sections, all three present, add under 20 ms of main-thread
// time to an opening (Codex's health is read on a worker).
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "platform/AppVersion.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/ClaudeIntegration.h"
#include "status/integrations/CodexIntegration.h"
#include "ui/kit/IntegrationRuns.h"
#include "platform/EventSoundPlayer.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SettingsSections.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace zorvik;

namespace {

constexpr const char* familyName = "DejaVu Sans Mono";

// Writes `count` copies of the bundled monospaced font, each renamed to a
// family of its own of the same length ("DejaVu Sans M000", …), and a
// fontconfig file that offers only them.
std::string installFamilies(const QString& folder, int count) {
    std::string font;
    std::ifstream system("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    font.assign(std::istreambuf_iterator<char>(system), {});
    const std::string ascii = familyName;
    std::string utf16;
    for (char c : ascii)
        utf16 += std::string{'\0', c};
    for (int i = 0; i < count; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "M%03d", i);
        const std::string name = ascii.substr(0, ascii.size() - 4) + suffix;
        std::string name16;
        for (char c : name)
            name16 += std::string{'\0', c};
        std::string copy = font;
        for (auto [from, to] : {std::pair{ascii, name}, std::pair{utf16, name16}})
            for (std::size_t at = copy.find(from); at != std::string::npos; at = copy.find(from, at + 1))
                copy.replace(at, from.size(), to);
        std::ofstream(folder.toStdString() + "/f" + std::to_string(i) + ".ttf", std::ios::binary) << copy;
    }
    const std::string conf = folder.toStdString() + "/fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                           "<fontconfig><dir>"
                        << folder.toStdString() << "</dir><cachedir>" << folder.toStdString()
                        << "/cache</cachedir></fontconfig>\n";
    return conf;
}

struct Fixture {
    QTemporaryDir home;
    EventSoundPlayer sounds;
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
    SettingsServices services() {
        SettingsServices s;
        s.updates.updatesFolder = [this] { return std::optional<std::filesystem::path>(home.filePath("Updates").toStdString()); };
        return SettingsWindow::withDesktopDefaults(std::move(s), sounds);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::unique_ptr<SettingsWindow>& shared() {
    static std::unique_ptr<SettingsWindow> w;
    return w;
}

// The first opening of the process: the font list is read, every section
// built, the window shown.
void BM_FirstOpening500Families(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        shared() = std::make_unique<SettingsWindow>(*fixture().config, *fixture().store, fixture().services());
        shared()->show();
        QApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["families"] = QFontDatabase::families().size();
}
BENCHMARK(BM_FirstOpening500Families)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LaterOpening(benchmark::State& state) {
    SettingsWindow& w = *shared();
    for (auto _ : state) {
        w.close();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        w.show();
        QApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_LaterOpening)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    SettingsWindow& w = *shared();
    const char* queries[] = {"s", "st", "sta", "stal", "stall", "stalle", "stalled", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        w.setQuery(queries[i++ % std::size(queries)]);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A window built and shown, with or without the agent sections, all three
// present: Claude Code's plugin installed in ~/.claude, Codex's in its
// plugin cache, Antigravity's manifest in place. The time is the main
// thread's CPU time; the wall time is a counter. Whatever the worker hands
// back afterwards is let in outside the measured time.
void openingWith(benchmark::State& state, bool agents) {
    SettingsServices services = fixture().services();
    if (agents)
        services.agentSections = [](SettingsPage& page) { return SettingsSections::agentIntegrations(page, {}); };
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadSeconds();
        auto w = std::make_unique<SettingsWindow>(*fixture().config, *fixture().store, services);
        w->show();
        QApplication::processEvents();
        state.SetIterationTime(threadSeconds() - cpu);
        wall += t.nsecsElapsed() / 1e6;
        IntegrationRuns::queue().sync([] {});
        QApplication::processEvents();
        w.reset();
        QApplication::processEvents();
    }
    state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}
void BM_OpeningWithoutAgentSections(benchmark::State& state) { openingWith(state, false); }
void BM_OpeningWithAgentSections(benchmark::State& state) { openingWith(state, true); }
BENCHMARK(BM_OpeningWithoutAgentSections)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningWithAgentSections)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// The agents' plugins as an installed machine has them, in `home`.
void installAgents(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qunsetenv("CLAUDE_CONFIG_DIR");
    qunsetenv("CODEX_HOME");
    try {
        ClaudeIntegration().install();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Claude Code's plugin was not installed: %s\n", e.what());
    }
    std::filesystem::create_directories(*CodexIntegration::cacheDir(appVersion()));
    std::filesystem::create_directories(AntigravityIntegration::manifestPath().parent_path());
    std::ofstream(AntigravityIntegration::manifestPath()) << R"({"name":"zorvik","version":")" << appVersion() << "\"}";
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir fonts;
    qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(installFamilies(fonts.path(), 500)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application reads the font database at start-up for its
    // terminals; the opening measured here comes after that.
    QFontDatabase::families();
    QTemporaryDir home;
    installAgents(home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared().reset();
    return 0;
}
