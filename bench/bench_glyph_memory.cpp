// Resident memory of the whole application after thirty sessions have each
// been shown with a screen of text, in a real window (Xvfb):
//
//   bench_glyph_memory [sessions]   opens `sessions` (30) sessions through
//                                   the control socket, one after another,
//                                   each printing screens of text and
//                                   shown until all of it has been drawn;
//                                   the last one opened stays shown.
//
// It runs twice, each time in a fresh process: once with sessions printing
// ASCII (words of code), once with sessions printing CJK (hanzi, hangul,
// kana) and colour emoji, every session its own characters drawn from more
// than 20,000. Once freed memory has gone back to the system, it reports
// both processes' resident memory against before the sessions opened, and
// the difference between them: what the glyphs of the hidden sessions cost
// (goal: the CJK and emoji run holds at most 150 MB more than the ASCII one).
//
// Run it as `xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session
// build/bench/bench_glyph_memory`. The application runs in a child process
// in an empty temporary HOME, with the tests' fonts (tests/support/
// fonts.conf), so that nothing is restored and the same fallback fonts draw
// on every machine. A run that cannot be carried out to its end says why and
// exits non-zero.
#include "app/ZorvikTerminalApp.h"
#include "control/ControlServer.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "terminal/MemoryRelease.h"
#include "terminal/SessionTerminalView.h"
#include "vt/Unicode.h"

#include "BenchProcess.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

constexpr int kColumns = 160;
constexpr int kLines = 60;   // more than a window shows: the last ones are what it shows
constexpr int kScreens = 3;  // each drawn in turn
const char* const kDone = "glyph-bench-done";

double msSince(SteadyClock::time_point from) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count();
}

template <typename Done>
bool spin(Done done, int limitMs) {
    const auto start = SteadyClock::now();
    QTimer wake;  // some conditions change on other threads: look again now and then
    wake.start(10);
    while (!done()) {
        if (msSince(start) > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Screen `screen` of session `session`: words of code, or wide characters
// (hanzi, hangul, kana, emoji) drawn from a shuffled pool of more than
// 20,000 so that sessions share few of them, some coloured.
std::string screenText(bool wide, int session, int screen) {
    std::mt19937 rng(std::uint32_t(1000 * session + screen));
    std::string out;
    if (!wide) {
        const char* words[] = {"return", "const", "auto", "std::string", "value", "0x7f", "if", "(x)", "{", "}",
                               "->", "nullptr", "template", "int", "for", "while", "bench", "render", "glyph"};
        for (int line = 0; line < kLines; ++line) {
            int col = 0;
            while (col + 12 < kColumns) {
                const std::string w = words[rng() % std::size(words)];
                if (rng() % 4 == 0)
                    out += "\x1b[38;5;" + std::to_string(rng() % 16) + "m";
                out += w + "\x1b[0m ";
                col += int(w.size()) + 1;
            }
            out += "\r\n";
        }
        return out;
    }
    static const std::vector<char32_t> pool = [] {
        std::vector<char32_t> p;
        for (char32_t cp = 0x4E00; cp < 0x4E00 + 12000; ++cp) p.push_back(cp);
        for (char32_t cp = 0xAC00; cp < 0xAC00 + 8000; ++cp) p.push_back(cp);
        for (char32_t cp = 0x3041; cp < 0x3097; ++cp) p.push_back(cp);
        for (char32_t cp = 0x1F300; cp < 0x1F650; ++cp) p.push_back(cp);
        return p;
    }();
    for (int line = 0; line < kLines; ++line) {
        for (int col = 0; col + 2 <= kColumns; col += 2) {
            if (rng() % 5 == 0)
                out += "\x1b[38;5;" + std::to_string(rng() % 16) + "m";
            zorvik::vt::Unicode::appendUtf8(out, pool[rng() % pool.size()]);
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

// Whether the view's screen shows `marker` on some line.
bool shows(zorvik::SessionTerminalView& view, const std::string& marker) {
    const zorvik::vt::Terminal& t = view.terminal();
    return t.exportText(t.activeBuffer()).find(marker) != std::string::npos;
}

int child(int argc, char** argv, int sessions, bool wide, const std::string& dir) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zorvik::ZorvikTerminalApp::Options options;
    options.refreshIntegrations = false;
    options.trayIcon = false;
    options.firstRunSheets = false;
    zorvik::ZorvikTerminalApp zorvik(options);
    zorvik.activate();
    auto& store = zorvik.store();
    const std::string socket = zorvik::ControlServer::defaultSocketPath().string();
    auto viewOf = [&](zorvik::Session& session) {
        return qobject_cast<zorvik::SessionTerminalView*>(
            zorvik.actions().terminalWidget ? zorvik.actions().terminalWidget(session) : nullptr);
    };
    if (!spin([&] { return !store.sessions().empty() && viewOf(*store.sessions().front()) &&
                           viewOf(*store.sessions().front())->outputDrawn(); },
              30000)) {
        std::fprintf(stderr, "bench_glyph_memory: the first session never drew its prompt\n");
        return 2;
    }
    std::atomic<bool> answered{false};
    std::thread probe([&] {
        for (int i = 0; i < 300 && !answered; ++i) {
            if (!bench::socketRequest(socket, R"({"command":"list_sessions"})" "\n").empty())
                answered = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool listening = spin([&] { return answered.load(); }, 40000);
    probe.join();
    if (!listening) {
        std::fprintf(stderr, "bench_glyph_memory: the control socket never answered\n");
        return 2;
    }
    auto trimmed = [&] {
        const std::uint64_t trims = zorvik::memoryRelease::completed();
        zorvik::memoryRelease::soon();
        return spin([&] { return zorvik::memoryRelease::completed() > trims; }, 30000);
    };
    trimmed();
    const double before = bench::residentMb();

    // Each session prints its screens one at a time, each ending in a
    // marker, and waits for a line on its input before the next; the
    // bench answers once the screen has been drawn.
    for (int i = 0; i < sessions; ++i) {
        std::string command = "stty -echo; ";
        for (int s = 0; s < kScreens; ++s) {
            const std::string file = dir + "/s" + std::to_string(i) + "-" + std::to_string(s);
            std::ofstream(file, std::ios::binary) << screenText(wide, i, s);
            // Quoted apart, so that the command's own echo is not the marker.
            command += "cat '" + file + "'; echo " + kDone + "''" + std::to_string(s);
            if (s + 1 < kScreens)
                command += "; read -r _; ";
        }
        // Asked from a thread, as an agent would from outside: the server
        // answers on the main thread, which keeps turning meanwhile.
        std::optional<std::string> id;
        std::atomic<bool> replied{false};
        std::thread client([&] {
            const std::string reply = bench::socketRequest(
                socket, json{{"command", "new_session"}, {"args", {{"command", command}}}}.dump() + "\n");
            const json parsed = json::parse(reply, nullptr, false);
            if (!parsed.is_discarded() && parsed.value("ok", false))
                id = parsed.value("result", json::object()).value("id", "");
            replied = true;
        });
        spin([&] { return replied.load(); }, 120000);
        client.join();
        if (!id) {
            std::fprintf(stderr, "bench_glyph_memory: session %d did not open\n", i);
            return 2;
        }
        // Looked up by its id each time: a session that ended is gone from the list.
        auto sessionOf = [&]() -> zorvik::Session* {
            for (const auto& s : store.sessions())
                if (s->id() == *id)
                    return s.get();
            return nullptr;
        };
        store.focus(*id);
        zorvik::SessionTerminalView* view = nullptr;
        for (int s = 0; s < kScreens; ++s) {
            const std::string marker = std::string(kDone) + std::to_string(s);
            if (!spin([&] {
                    zorvik::Session* session = sessionOf();
                    return session && (view = viewOf(*session)) && view->isVisible() && shows(*view, marker);
                }, 120000)) {
                std::fprintf(stderr, "bench_glyph_memory: session %d never showed its screen %d%s\n", i, s,
                             !sessionOf() ? " (it ended)" : !view ? " (it has no view)" : !view->isVisible() ? " (its view is hidden)" : "");
                return 2;
            }
            view->repaint();  // drawn now, whatever the frame pacing
            if (s + 1 < kScreens)
                view->sendText("\r");
        }
    }
    // The shown session stays; the others' views are hidden.
    if (!trimmed()) {
        std::fprintf(stderr, "bench_glyph_memory: freed memory never went back\n");
        return 2;
    }
    std::printf("%.1f\n", bench::residentMb() - before);
    std::fflush(stdout);
    return 0;
}

// Runs this binary as the child in a fresh HOME; the growth it measured.
std::optional<double> runChild(const char* self, int sessions, bool wide) {
    const std::optional<std::string> text =
        bench::childLine(self, "glyph-memory", {"--child", std::to_string(sessions), wide ? "wide" : "ascii"},
                         {{"SHELL", "/bin/bash"}, {"FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf"}});
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double growth = std::strtod(text->c_str(), &end);
    if (end == text->c_str())
        return std::nullopt;
    return growth;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bench_glyph_memory needs a display: run it with `xvfb-run -a`.\n");
        return 1;
    }
    if (argc > 3 && std::string(argv[1]) == "--child")
        return child(argc, argv, std::atoi(argv[2]), std::string(argv[3]) == "wide", std::getenv("HOME"));
    const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const auto ascii = runChild(argv[0], sessions, false);
    const auto wide = ascii ? runChild(argv[0], sessions, true) : std::nullopt;
    if (!ascii || !wide) {
        std::fprintf(stderr, "bench_glyph_memory: the %s run failed\n", ascii ? "CJK and emoji" : "ASCII");
        return 1;
    }
    std::printf("%d sessions, each shown with %d screens of %d columns, the last one still shown:\n", sessions,
                kScreens, kColumns);
    std::printf("  resident memory against before they opened: ASCII %+.1f MB, CJK and emoji %+.1f MB\n", *ascii,
                *wide);
    std::printf("  CJK and emoji hold %+.1f MB more than ASCII (goal: at most 150 MB)\n", *wide - *ascii);
    return 0;
}
