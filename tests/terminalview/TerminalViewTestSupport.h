#pragma once

#include "terminalview/TerminalView.h"
#include "terminalview/TerminalViewDelegate.h"

#include <QFont>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// DejaVu Sans Mono at a fixed pixel size: present on every Debian system the
// tests run on, so cell sizes and pixels are the same everywhere.
inline QFont testFont(int pixelSize = 14) {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Records every callback of a view.
struct RecordingDelegate : TerminalViewDelegate {
    std::string sent;
    std::vector<std::string> titles;
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> copies;
    std::vector<int> scrolls;
    int bells = 0;
    int lineChanges = 0;
    std::optional<std::string> clipboard;

    void sizeChanged(TerminalView&, int c, int r) override { sizes.emplace_back(c, r); }
    void titleChanged(TerminalView&, std::string_view t) override { titles.emplace_back(t); }
    void workingDirectoryChanged(TerminalView&, std::string_view d) override { directories.emplace_back(d); }
    void sendToChild(TerminalView&, std::string_view b) override { sent.append(b); }
    void scrolled(TerminalView&, int top) override { scrolls.push_back(top); }
    void openLink(TerminalView&, std::string_view l, std::string_view p) override { links.emplace_back(l, p); }
    void bell(TerminalView&) override { ++bells; }
    void clipboardCopy(TerminalView&, std::string_view b) override { copies.emplace_back(b); }
    std::optional<std::string> clipboardRead(TerminalView&) override { return clipboard; }
    void linesChanged(TerminalView&, vt::ScreenRow, vt::ScreenRow) override { ++lineChanges; }
};

} // namespace zorvik::test
