#pragma once

// A terminal's complete picture as a plain value: both screens with a bounded
// part of the scrollback, every occupied cell's text, style and hyperlink, the
// cursor (with its pending-wrap state), saved cursors, regions, margins,
// keyboard flags, modes, title, directory, scroll position and selection.
// It carries a running session's screen into a newly installed version of the
// program: captured here, encoded (JSON, then LZFSE), decoded there and
// replayed into a fresh terminal. No Qt: everything works on vt::Terminal.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::vt {
class Terminal;
}

namespace zorvik {

struct ScreenSnapshot {
    static constexpr int64_t kFormatVersion = 1;

    // Colour codes: 0-255 palette, 0x1000000 + 0xRRGGBB direct, -1 default,
    // -2 the default-inverted background a fresh terminal draws with.
    struct Style {
        int64_t fg = -1;
        int64_t bg = -1;
        uint8_t flags = 0;      // bold 1, underline 2, blink 4, inverse 8, invisible 16, dim 32, italic 64, crossedOut 128
        uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
        std::optional<int64_t> underlineColor;

        [[nodiscard]] bool isPlain() const { return fg == -1 && bg == -1 && flags == 0 && underline == 0 && !underlineColor; }
        friend bool operator==(const Style&, const Style&) = default;
    };
    struct StyleHash {
        size_t operator()(const Style& s) const noexcept;
    };

    struct Run {
        int64_t style = 0;  // index into styles
        int64_t link = 0;   // 0, or a 1-based id into links
        // Text (the characters of consecutive cells, one entry per character)
        // or a count of empty cells.
        std::variant<std::string, int64_t> content;

        [[nodiscard]] bool isText() const { return content.index() == 0; }
        [[nodiscard]] const std::string& text() const { return std::get<0>(content); }
        [[nodiscard]] int64_t blankCount() const { return std::get<1>(content); }
        friend bool operator==(const Run&, const Run&) = default;
    };

    struct Line {
        enum class Wrap : int { None = 0, Joined = 1, Broken = 2 };
        Wrap wrap = Wrap::None;
        std::vector<Run> runs;
        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Screen {
        std::vector<Line> lines;  // oldest first; normal screen: kept scrollback, then the rows
        int64_t cursorX = 0;
        int64_t cursorY = 0;
        std::optional<Run> pendingWrap;  // the last column's character, written again to re-enter the state
        int64_t savedX = 0;
        int64_t savedY = 0;
        int64_t savedStyle = 0;
        int64_t scrollTop = 0;
        int64_t scrollBottom = 0;
        int64_t marginLeft = 0;
        int64_t marginRight = 0;
        int64_t keyboardFlags = 0;
        friend bool operator==(const Screen&, const Screen&) = default;
    };

    struct Modes {
        enum class MouseTracking { Off, X10, Vt200, ButtonEvent, AnyEvent };
        enum class MouseEncoding { Normal, Utf8, Sgr, Urxvt, SgrPixel };

        bool applicationCursor = false;
        bool bracketedPaste = false;
        bool alternateScroll = false;
        MouseTracking mouseTracking = MouseTracking::Off;
        std::optional<std::string> cursorStyle;
        // Absent: the terminal did not report the mode; replay leaves it alone.
        std::optional<bool> reverseVideo;
        std::optional<bool> originMode;
        std::optional<bool> autowrap;
        std::optional<bool> cursorBlink;
        std::optional<bool> cursorVisible;
        std::optional<bool> reverseWraparound;
        std::optional<bool> applicationKeypad;
        std::optional<bool> leftRightMargins;
        std::optional<bool> smoothScroll;
        std::optional<bool> allow80To132;
        std::optional<bool> focusReports;
        std::optional<MouseEncoding> mouseEncoding;
        std::optional<bool> insertMode;
        std::optional<bool> newLineMode;
        std::optional<bool> bidiImplicit;
        std::optional<bool> bidiBoxMirroring;
        std::optional<bool> bidiAutodetect;
        std::optional<bool> bidiArrowSwap;
        friend bool operator==(const Modes&, const Modes&) = default;
    };

    // Line numbers count the lines of normal.lines from 0.
    struct View {
        struct Selection {
            int64_t startCol = 0;
            int64_t startLine = 0;
            int64_t endCol = 0;
            int64_t endLine = 0;
            friend bool operator==(const Selection&, const Selection&) = default;
        };
        std::optional<int64_t> top;
        std::optional<Selection> selection;
        friend bool operator==(const View&, const View&) = default;
    };

    int64_t version = kFormatVersion;
    int64_t cols = 0;
    int64_t rows = 0;
    std::vector<Style> styles;      // entry 0 is the plain style
    std::vector<std::string> links; // link id n is links[n - 1]
    Screen normal;
    std::optional<Screen> alternate;  // present when the alternate screen was active
    Modes modes;
    int64_t attribute = 0;  // style index of the current drawing attribute
    std::optional<std::string> title;
    std::optional<std::string> directory;
    int64_t droppedLines = 0;  // oldest normal-screen lines left out
    std::optional<View> view;
    friend bool operator==(const ScreenSnapshot&, const ScreenSnapshot&) = default;

    // ---- The only ways in and out of a process ----

    struct Encoded {
        std::vector<uint8_t> bytes;
        std::string error;  // empty on success
        [[nodiscard]] bool ok() const { return error.empty(); }
    };
    struct Decoded;
    // JSON, then LZFSE.
    [[nodiscard]] Encoded encoded() const;
    // LZFSE, JSON, version check, then bounds: nothing is sized from the data
    // before it has been checked against what a capture can produce.
    [[nodiscard]] static Decoded decode(std::span<const uint8_t> bytes);

    // What decode accepts. The scrollback bound is the sender's setting, which
    // the receiver does not know, so the format carries a generous fixed one.
    static constexpr size_t kMaxDecodedBytes = size_t(128) << 20;
    static constexpr size_t kMaxJsonValues = size_t(16) << 20;  // values, keys, array and object ends
    static constexpr int64_t kMaxScrollbackLines = 1'000'000;

    // ---- Mode probe ----

    using Exchange = std::function<std::string(std::string_view)>;
    struct ModeReports {
        std::map<int64_t, bool> dec;
        std::map<int64_t, bool> ansi;
    };
    // DECRQM for the 21 modes the emulator keeps only behind its reports.
    [[nodiscard]] static std::string modeQueries();
    [[nodiscard]] static ModeReports parseModeReports(std::string_view replies);
    [[nodiscard]] static Modes readModes(const vt::Terminal& terminal, std::string_view replies);

    // ---- Capture ----

    // `exchange` feeds bytes to the terminal and answers what it sent back.
    // The result has no view; the alternate screen, when active, is left
    // active again afterwards.
    [[nodiscard]] static ScreenSnapshot capture(vt::Terminal& terminal, int64_t scrollback,
                                                std::optional<std::string> title, const Exchange& exchange);
    struct TextPoint {
        int64_t col = 0;
        int64_t line = 0;  // absolute line of the buffer
    };
    struct TextRange {
        TextPoint start;
        TextPoint end;
    };
    [[nodiscard]] static std::optional<View> makeView(int64_t displayTop, int64_t screenTop, int64_t dropped,
                                                      const std::optional<TextRange>& selection);
    [[nodiscard]] static int64_t lineCount(const vt::Terminal& terminal);

    // ---- Replay ----

    // Set directly on the emulator's active buffer: what escape sequences
    // cannot restore without side effects.
    struct Assignment {
        int64_t marginLeft = 0;
        int64_t marginRight = 0;
        int64_t savedX = 0;
        int64_t savedY = 0;
        friend bool operator==(const Assignment&, const Assignment&) = default;
    };
    using Segment = std::variant<std::string, Assignment>;
    [[nodiscard]] std::vector<Segment> replaySegments() const;
    struct Placement {
        std::optional<int64_t> top;
        std::optional<TextRange> selection;
    };
    [[nodiscard]] std::optional<Placement> viewPlacement(const vt::Terminal& terminal) const;

    // The colour's SGR parameters (";31", ";38;5;100", ";38;2;r;g;b"), and
    // text made safe for an OSC string.
    [[nodiscard]] static std::string color(int64_t code, int base, int bright, int extended);
    [[nodiscard]] static std::string sanitized(std::string_view text);
};

struct ScreenSnapshot::Decoded {
    std::optional<ScreenSnapshot> snapshot;
    std::string error;  // empty on success
    [[nodiscard]] bool ok() const { return snapshot.has_value(); }
};

// The capture and replay a terminal view performs, on the engine alone so
// they run without widgets. captureScreen adds the scroll position and the
// selection; replayScreen resizes to the snapshot, feeds the segments through
// `feed`, assigns margins and saved cursors, then scrolls and selects.
[[nodiscard]] ScreenSnapshot captureScreen(vt::Terminal& terminal, int64_t scrollback,
                                           std::optional<std::string> title, const ScreenSnapshot::Exchange& exchange);
void replayScreen(vt::Terminal& terminal, const ScreenSnapshot& snapshot,
                  const std::function<void(std::string_view)>& feed);

}  // namespace zorvik
