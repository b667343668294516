#pragma once

#include <string>
#include <vector>

#include "vt/Terminal.h"

namespace zorvik::vt::test {

// Records every delegate call so tests see what the view would see.
struct RecordingDelegate : TerminalDelegate {
    std::string sent;
    std::vector<std::string> titles;
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> clipboardWrites;
    std::optional<std::string> clipboardAnswer;  // nothing: refuse, like the default
    int clipboardReads = 0;
    int bells = 0;
    std::vector<std::string> inline1337;

    void sendToChild(std::string_view b) override { sent.append(b); }
    void titleChanged(std::string_view t) override { titles.emplace_back(t); }
    void workingDirectoryChanged(std::string_view d) override { directories.emplace_back(d); }
    void bell() override { ++bells; }
    void clipboardWrite(std::string_view target, std::string_view text) override {
        clipboardWrites.emplace_back(target, text);
    }
    std::optional<std::string> clipboardRead(std::string_view) override {
        ++clipboardReads;
        return clipboardAnswer;
    }
    void inlineContent(std::string_view p) override { inline1337.emplace_back(p); }
    std::string take() { return std::exchange(sent, {}); }
};

// The screen as text, one line per row: empty cells as '.', second halves of
// wide characters as '_', so a diff shows exactly which cell went wrong.
inline std::string screenDump(const Terminal& t) {
    std::string out;
    for (int r = 0; r < t.rows(); ++r) {
        LineView lv = t.line(t.toAbsolute(ScreenRow(r)));
        out += lv.wrapped ? '>' : '|';
        for (int c = 0; c < t.cols(); ++c) {
            Cell cell = size_t(c) < lv.cells.size() ? lv.cells[size_t(c)] : Cell{};
            if (cell.isSpacer()) out += '_';
            else if (cell.empty()) out += '.';
            else out += t.cellText(cell);
        }
        out += "\n";
    }
    return out;
}

inline std::string cursorDump(const Terminal& t) {
    CursorState c = t.cursor();
    return std::to_string(c.row) + "," + std::to_string(c.col) + (c.pendingWrap ? " wrap" : "");
}

inline Cell cellAt(const Terminal& t, int row, int col) {
    LineView lv = t.line(t.toAbsolute(ScreenRow(row)));
    return size_t(col) < lv.cells.size() ? lv.cells[size_t(col)] : Cell{};
}

// The colour of the nth character printed: a gradient through the colour
// cube, each one distinct and one step from the one before in one channel.
inline ColorCode colourOf(int n) {
    const int r = n >> 16, g = (n >> 8) & 255, b = n & 255;
    const int g2 = r % 2 ? 255 - g : g;
    return directColor(uint8_t(r), uint8_t(g2), uint8_t((n >> 8) % 2 ? 255 - b : b));
}

// Characters from..from + count - 1, each a letter in its own colour.
inline std::string colouredText(int from, int count) {
    std::string out;
    for (int n = from; n < from + count; ++n) {
        const ColorCode c = colourOf(n);
        out += "\x1b[38;2;" + std::to_string((c >> 16) & 255) + ';' + std::to_string((c >> 8) & 255) + ';' +
               std::to_string(c & 255) + "m" + char('a' + n % 26);
    }
    return out;
}

}  // namespace zorvik::vt::test
