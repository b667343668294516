// Frame time of the terminal view's drawing: a full redraw of a dense,
// coloured 200x60 screen into an offscreen image, of a screen of CJK text
// with emoji, whose characters come from the fallback fonts, and of screens
// drawn from more than 20,000 distinct wide characters, and of screens of
// grapheme clusters never drawn before.
#include "terminalview/FontComparisons.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/VtTerminal.h"
#include "vt/Unicode.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zorvik;

// Calls into the libraries that load glyphs, counted: this program exports
// its own definitions, so the font and image libraries Qt uses call these
// first, and they pass each call on to the real function.
namespace {
std::int64_t inflateCalls = 0;
std::int64_t glyphLoads = 0;
template <typename Fn> Fn realFunction(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }
} // namespace

extern "C" {
// zlib: a colour emoji is a PNG, inflated when it is loaded.
int inflate(void* stream, int flush) {
    static const auto real = realFunction<int (*)(void*, int)>("inflate");
    ++inflateCalls;
    return real(stream, flush);
}
// FreeType: one glyph loaded (outline rendered or bitmap decoded).
int FT_Load_Glyph(void* face, unsigned glyph, std::int32_t flags) {
    static const auto real = realFunction<int (*)(void*, unsigned, std::int32_t)>("FT_Load_Glyph");
    ++glyphLoads;
    return real(face, glyph, flags);
}
}

namespace {

// Syntax-highlighted-code-like output: words in 16 palette colours and some
// truecolour, bold and italic runs, a few backgrounds, every cell filled.
std::string denseScreen(int cols, int rows) {
    std::mt19937 rng(42);
    std::string out;
    const char* words[] = {"return", "const", "auto", "std::string", "value", "0x7f", "if", "(x)", "{", "}", "->",
                           "nullptr", "template", "int", "for", "while", "bench", "render", "glyph", "cell"};
    for (int r = 0; r < rows; ++r) {
        int col = 0;
        while (col < cols) {
            std::string w = words[rng() % 20];
            if (col + int(w.size()) + 1 > cols) w.resize(size_t(cols - col - 1 > 0 ? cols - col - 1 : 0));
            switch (rng() % 6) {
            case 0: out += "\x1b[38;5;" + std::to_string(rng() % 16) + "m"; break;
            case 1: out += "\x1b[1;38;5;" + std::to_string(16 + rng() % 216) + "m"; break;
            case 2: out += "\x1b[3;38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";200m"; break;
            case 3: out += "\x1b[48;5;" + std::to_string(232 + rng() % 24) + ";38;5;" + std::to_string(rng() % 16) + "m"; break;
            case 4: out += "\x1b[4;38;5;" + std::to_string(rng() % 16) + "m"; break;
            default: out += "\x1b[0m"; break;
            }
            out += w;
            out += "\x1b[0m";
            col += int(w.size());
            if (col < cols) {
                out += ' ';
                ++col;
            }
        }
        if (r + 1 < rows) out += "\r\n";
    }
    return out;
}

// Chat-like rows of hanzi, kana and hangul with colour emoji between the
// words (single pictographs, skin tones, joined families, flags), some
// words coloured, every row filled to the edge.
std::string unicodeScreen(int cols, int rows) {
    std::mt19937 rng(43);
    const char* sequences[] = {"\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                               "\U0001F1EF\U0001F1F5", "\u2764\uFE0F", "\U0001F469\U0001F3FB\u200D\U0001F4BB"};
    auto utf8 = [](char32_t cp) {
        std::string s;
        if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
        }
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
        return s;
    };
    std::string out;
    for (int r = 0; r < rows; ++r) {
        int col = 0;
        while (col + 3 <= cols) {
            if (rng() % 4 == 0) out += "\x1b[38;5;" + std::to_string(rng() % 16) + "m";
            switch (rng() % 6) {
            case 0: case 1: out += utf8(char32_t(0x4E00 + rng() % 3000)); break;
            case 2: out += utf8(char32_t(0x3041 + rng() % 86)); break;
            case 3: out += utf8(char32_t(0xAC00 + rng() % 2000)); break;
            case 4: out += utf8(char32_t(0x1F600 + rng() % 80)); break;
            default: out += sequences[rng() % std::size(sequences)]; break;
            }
            col += 2;
            if (rng() % 3 == 0) {
                out += "\x1b[0m ";
                ++col;
            }
        }
        out += "\x1b[0m";
        if (r + 1 < rows) out += "\r\n";
    }
    return out;
}

// Screens of wide characters drawn from more than 20,000 distinct ones
// (hanzi, hangul, kana and emoji), each screen holding characters the
// others do not, every row filled to the edge.
std::vector<std::string> manyWideScreens(int cols, int rows, int screens) {
    std::vector<char32_t> pool;
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 12000; ++cp) pool.push_back(cp);
    for (char32_t cp = 0xAC00; cp < 0xAC00 + 8000; ++cp) pool.push_back(cp);
    for (char32_t cp = 0x3041; cp < 0x3097; ++cp) pool.push_back(cp);
    for (char32_t cp = 0x1F300; cp < 0x1F650; ++cp) pool.push_back(cp);
    std::mt19937 rng(44);
    std::shuffle(pool.begin(), pool.end(), rng);
    std::vector<std::string> out;
    std::size_t next = 0;
    for (int s = 0; s < screens; ++s) {
        std::string text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c + 2 <= cols; c += 2) {
                if (rng() % 5 == 0) text += "\x1b[38;5;" + std::to_string(rng() % 16) + "m";
                vt::Unicode::appendUtf8(text, pool[next++ % pool.size()]);
            }
            text += "\x1b[0m";
            if (r + 1 < rows) text += "\r\n";
        }
        out.push_back(std::move(text));
    }
    return out;
}

// A 200x60 terminal holding `text`, and an image its full screen fits.
struct Frame {
    TerminalRenderer renderer;
    vt::Terminal terminal;
    QImage image;
    explicit Frame(const std::string& text)
        : renderer(benchFont()), terminal(options()),
          image(200 * renderer.metrics().width, 60 * renderer.metrics().height, QImage::Format_ARGB32_Premultiplied) {
        terminal.setDefaultPalette(renderer.colors().palette);
        terminal.feed(text);
    }
    static QFont benchFont() {
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(14);
        return font;
    }
    static vt::TerminalOptions options() {
        vt::TerminalOptions o;
        o.cols = 200;
        o.rows = 60;
        return o;
    }
    void draw() {
        QPainter p(&image);
        renderer.paintRows(p, terminal, 0, 59, RenderOverlay{});
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
};

void BM_FullRedrawUnicode200x60(benchmark::State& state) {
    Frame frame(unicodeScreen(200, 60));
    for (auto _ : state) frame.draw();
    state.SetItemsProcessed(state.iterations() * 200 * 60);
    state.SetLabel("CJK and emoji, cells per frame: 12000");
}
BENCHMARK(BM_FullRedrawUnicode200x60)->Unit(benchmark::kMillisecond);

// One renderer drawing, frame after frame, screens that together hold
// more than 20,000 distinct wide characters: once all were seen, every
// frame finds its glyphs kept, however many there are.
void BM_FullRedrawManyWide200x60(benchmark::State& state) {
    const std::vector<std::string> texts = manyWideScreens(200, 60, 4);
    std::vector<std::unique_ptr<Frame>> frames;
    for (const std::string& text : texts) frames.push_back(std::make_unique<Frame>(text));
    // The frames share one renderer, as one view's screens do.
    TerminalRenderer& renderer = frames.front()->renderer;
    auto draw = [&](Frame& frame) {
        QPainter p(&frame.image);
        renderer.paintRows(p, frame.terminal, 0, 59, RenderOverlay{});
        p.end();
        benchmark::DoNotOptimize(frame.image.constBits());
    };
    for (auto& frame : frames) draw(*frame);
    std::size_t next = 0;
    for (auto _ : state) draw(*frames[next++ % frames.size()]);
    state.SetItemsProcessed(state.iterations() * 200 * 60);
    state.SetLabel("more than 20,000 distinct wide characters over 4 screens");
}
BENCHMARK(BM_FullRedrawManyWide200x60)->Unit(benchmark::kMillisecond);

// Screens of letters carrying two combining marks each, every screen's
// clusters unlike the others' (several hundred thousand distinct ones
// exist), drawn by one renderer: each frame shapes a full screen of
// clusters it never met, as a flood of such text does.
void BM_FullRedrawNewClusters200x60(benchmark::State& state) {
    std::mt19937 rng(45);
    auto screen = [&] {
        std::string text;
        for (int r = 0; r < 60; ++r) {
            for (int c = 0; c < 200; ++c) {
                text += char('a' + rng() % 26);
                vt::Unicode::appendUtf8(text, char32_t(0x300 + rng() % 112));
                vt::Unicode::appendUtf8(text, char32_t(0x300 + rng() % 112));
            }
        }
        return text;
    };
    Frame frame(screen());
    frame.draw();
    for (auto _ : state) {
        state.PauseTiming();
        frame.terminal.feed("\x1b[H" + screen());
        state.ResumeTiming();
        frame.draw();
    }
    state.SetItemsProcessed(state.iterations() * 200 * 60);
    state.counters["shaped_per_frame"] = double(frame.renderer.fallbackStats().shaped) / double(state.iterations() + 1);
    state.SetLabel("12000 clusters per frame, nearly all never drawn before");
}
BENCHMARK(BM_FullRedrawNewClusters200x60)->Unit(benchmark::kMillisecond);

// A new view's first frame of CJK and emoji, as every new session's: with
// the views' shared font comparisons (1) a font another view compared is
// not compared again; without (0) each view compares its fonts itself.
void BM_NewViewFirstFrame(benchmark::State& state) {
    const std::string text = unicodeScreen(200, 60);
    FontComparisons shared;
    const bool sharing = state.range(0) != 0;
    auto view = [&] {
        auto frame = std::make_unique<Frame>(text);
        if (sharing)
            frame->renderer.shareFontComparisons(shared);
        return frame;
    };
    view()->draw();  // the first view, which compares for all
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Frame> frame = view();
        state.ResumeTiming();
        frame->draw();
        state.PauseTiming();
        frame.reset();
        state.ResumeTiming();
    }
    state.SetLabel(sharing ? "font comparisons shared with the first view" : "each view compares its fonts");
}
BENCHMARK(BM_NewViewFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same unicode frame drawn twice by a fresh renderer, once per run of
// the program (the font libraries keep their own caches): the first draw
// finds fonts and loads glyphs, the second must find every glyph ready.
// Reported per draw: texts shaped (a fallback font looked up), glyphs put
// into the renderer's atlas and colour pixmaps drawn by its caches, glyphs
// loaded from the font files and zlib inflate calls (a colour emoji's PNG).
void BM_UnicodeFrameTwice(benchmark::State& state) {
    const std::string text = unicodeScreen(200, 60);
    // What one draw did: cache misses, pixmaps drawn, glyph loads, inflates.
    struct Work {
        std::int64_t shaped = 0, atlas = 0, rasterised = 0, loads = 0, inflates = 0;
    };
    auto measure = [](Frame& frame) {
        const FallbackGlyphs::Stats before = frame.renderer.fallbackStats();
        const std::int64_t atlas = frame.renderer.glyphsRasterised();
        const std::int64_t loads = glyphLoads, inflates = inflateCalls;
        frame.draw();
        const FallbackGlyphs::Stats& after = frame.renderer.fallbackStats();
        return Work{after.shaped - before.shaped, frame.renderer.glyphsRasterised() - atlas,
                    after.rasterised - before.rasterised, glyphLoads - loads, inflateCalls - inflates};
    };
    Work first, second;
    for (auto _ : state) {
        state.PauseTiming();
        Frame frame(text);
        state.ResumeTiming();
        first = measure(frame);
        second = measure(frame);
    }
    state.counters["first_shaped"] = double(first.shaped);
    state.counters["first_atlas_glyphs"] = double(first.atlas);
    state.counters["first_rasterised"] = double(first.rasterised);
    state.counters["first_glyph_loads"] = double(first.loads);
    state.counters["first_inflates"] = double(first.inflates);
    state.counters["second_shaped"] = double(second.shaped);
    state.counters["second_atlas_glyphs"] = double(second.atlas);
    state.counters["second_rasterised"] = double(second.rasterised);
    state.counters["second_glyph_loads"] = double(second.loads);
    state.counters["second_inflates"] = double(second.inflates);
}
BENCHMARK(BM_UnicodeFrameTwice)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FullRedraw200x60(benchmark::State& state) {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    TerminalRenderer renderer(font);
    vt::TerminalOptions options;
    options.cols = 200;
    options.rows = 60;
    vt::Terminal terminal(options);
    terminal.setDefaultPalette(renderer.colors().palette);
    terminal.feed(denseScreen(200, 60));
    const CellMetrics& m = renderer.metrics();
    QImage image(200 * m.width, 60 * m.height, QImage::Format_ARGB32_Premultiplied);
    RenderOverlay overlay;
    for (auto _ : state) {
        QPainter p(&image);
        renderer.paintRows(p, terminal, 0, 59, overlay);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 200 * 60);
    state.SetBytesProcessed(state.iterations() * int64_t(image.sizeInBytes()));  // pixels written
    state.SetLabel("cells per frame: 12000");
}
BENCHMARK(BM_FullRedraw200x60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests' fonts: the same fallback faces draw the same characters on
    // every machine, whatever else is installed.
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
