/*
 * Wraps a terminal engine so that a test can feed it bytes, take a snapshot, replay that into a
 * second engine and compare the two. Capture and replay both work through the engine's ordinary
 * input, and whatever it answers lands in one shared string, which is emptied around these steps
 * so that answers don't leak from one into the next. The comparison goes by what cells show rather
 * than by the ids they store, since two engines may number equal styles differently. Feeding both
 * engines the same further output then brings out state that the comparison itself doesn't read.
 */
#pragma once

// An engine with its answers collected, and a comparison of two engines that
// names the first difference it finds.

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/lzfse/Lzfse.h"
#include "snapshot/ScreenSnapshot.h"
#include "vt/Terminal.h"

namespace zorvik::snapshot_test {

// A table case's test name: its `name` with every character but letters
// and digits turned into "_".
inline constexpr auto caseName = [](const auto& info) {
    std::string n;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold. "left/right margins" becomes "left_right_margins". Names differing only in punctuation
    // would collide, and GoogleTest needs them distinct.
    for (char c : std::string(info.param.name)) n += std::isalnum(uint8_t(c)) ? c : '_';
    return n;
};

// `n` lines without runs.
inline ScreenSnapshot::Lines emptyLines(size_t n) { return ScreenSnapshot::Lines(std::vector<ScreenSnapshot::Line>(n)); }

// Each line on its own, to be changed and put back with ScreenSnapshot::Lines(…).
inline std::vector<ScreenSnapshot::Line> ownedLines(const ScreenSnapshot::Lines& lines) {
    std::vector<ScreenSnapshot::Line> all;
    for (size_t k = 0; k < lines.size(); ++k) all.push_back(lines[k].owned());
    return all;
}

// The lines with line `i` replaced by `line` (empty lines added up to it).
inline void setLine(ScreenSnapshot::Lines& lines, size_t i, ScreenSnapshot::Line line) {
    std::vector<ScreenSnapshot::Line> all = ownedLines(lines);
    if (all.size() <= i) all.resize(i + 1);
    all[i] = std::move(line);
    lines = ScreenSnapshot::Lines(all);
}

class Replies : public vt::TerminalDelegate {
public:
    // Appends, so answers sent in several calls during one feed are kept in order.
    void sendToChild(std::string_view bytes) override { out.append(bytes); }
    std::string out;
};

struct TestTerminal {
    explicit TestTerminal(int cols = 20, int rows = 6, int scrollback = 10000)
        : terminal(vt::TerminalOptions{cols, rows, scrollback}) {
        terminal.setDelegate(&replies);
    }
    // The engine is given the address of this object's `replies`; a copied engine could go on
    // answering into the original's.
    TestTerminal(const TestTerminal&) = delete;

    void feed(std::string_view bytes) { terminal.feed(bytes); }
    // The returned function holds `this`, so it must not outlive the terminal.
    ScreenSnapshot::Exchange exchange() {
        return [this](std::string_view bytes) {
            // Answers left from earlier feeds would otherwise be taken for the answer to these
            // bytes.
            replies.out.clear();
            terminal.feed(bytes);
            // Hands the answer over and leaves `out` empty, so the questions asked during a
            // capture leave no trace in `replies`.
            return std::exchange(replies.out, {});
        };
    }
    ScreenSnapshot capture(int64_t scrollback = 100000) {
        std::optional<std::string> title;
        // An empty title is passed on as no title at all.
        if (!terminal.title().empty()) title = terminal.title();
        return captureScreen(terminal, scrollback, title, exchange());
    }
    void replay(const ScreenSnapshot& s) {
        replayScreen(terminal, s, [this](std::string_view b) { terminal.feed(b); });
        // Drops anything answered during the replay, so a test that wants to see such answers has
        // to call replayScreen itself.
        replies.out.clear();
    }

    // Declared before `terminal`, so it is built first and destroyed last, and the engine's
    // delegate outlives the engine.
    Replies replies;
    vt::Terminal terminal;
};

inline std::string describe(const vt::Terminal& t, const vt::Cell& c) {
    std::ostringstream o;
    // A pen is looked up in its own engine's table, so `t` must be the engine the cell came from.
    const vt::Style& s = t.style(c.pen);
    o << "'" << t.cellText(c) << "' w" << c.width() << " fg" << s.fg << " bg" << s.bg << " f" << s.flags << " u"
      << int(s.underline) << " uc" << s.underlineColor << " link '" << t.linkPayload(t.linkOf(c.pen)) << "'";
    return o.str();
}

// Empty string when the two engines show and hold the same state.
inline std::string differences(const vt::Terminal& a, const vt::Terminal& b) {
    std::ostringstream d;
    // Checked first, because the loops below use a's columns for both engines.
    if (a.cols() != b.cols() || a.rows() != b.rows()) return "sizes differ";
    for (vt::BufferKind kind : {vt::BufferKind::Normal, vt::BufferKind::Alternate}) {
        const char* name = kind == vt::BufferKind::Normal ? "normal" : "alternate";
        if (a.lineCountIn(kind) != b.lineCountIn(kind)) {
            d << name << " line counts " << a.lineCountIn(kind) << " vs " << b.lineCountIn(kind);
            return d.str();
        }
        for (int line = 0; line < a.lineCountIn(kind); ++line) {
            vt::LineView la = a.lineIn(kind, vt::AbsoluteLine(line)), lb = b.lineIn(kind, vt::AbsoluteLine(line));
            if (la.wrapped != lb.wrapped) {
                d << name << " line " << line << " wrapped flag " << la.wrapped << " vs " << lb.wrapped;
                return d.str();
            }
            for (int col = 0; col < a.cols(); ++col) {
                // A line may store fewer cells than the screen has columns; the missing ones count
                // as default cells, so a short line can equal a longer one padded with them.
                vt::Cell ca = size_t(col) < la.cells.size() ? la.cells[size_t(col)] : vt::Cell{};
                vt::Cell cb = size_t(col) < lb.cells.size() ? lb.cells[size_t(col)] : vt::Cell{};
                std::string da = describe(a, ca), db = describe(b, cb);
                // Two cells can read alike and still differ in whether they were ever touched,
                // which the description doesn't show.
                if (da != db || ca.untouched() != cb.untouched()) {
                    d << name << " line " << line << " col " << col << ": " << da << " vs " << db;
                    return d.str();
                }
            }
        }
        const vt::SavedCursor &sa = a.savedCursorIn(kind), &sb = b.savedCursorIn(kind);
        // From here on differences are gathered rather than returned at once, so one failure can
        // name several.
        if (sa.col != sb.col || sa.row != sb.row || !(sa.attribute == sb.attribute))
            d << name << " saved cursor differs; ";
        if (a.kittyFlagsIn(kind) != b.kittyFlagsIn(kind)) d << name << " keyboard flags differ; ";
    }
    if (a.alternateScreenActive() != b.alternateScreenActive()) d << "active screen differs; ";
    vt::CursorState ca = a.cursor(), cb = b.cursor();
    if (ca.col != cb.col || ca.row != cb.row || ca.pendingWrap != cb.pendingWrap)
        d << "cursor " << ca.row << "," << ca.col << (ca.pendingWrap ? " wrap" : "") << " vs " << cb.row << ","
          << cb.col << (cb.pendingWrap ? " wrap" : "") << "; ";
    if (a.scrollTop() != b.scrollTop() || a.scrollBottom() != b.scrollBottom()) d << "scroll region differs; ";
    if (a.marginLeft() != b.marginLeft() || a.marginRight() != b.marginRight()) d << "margins differ; ";
    if (!(a.attribute() == b.attribute())) d << "drawing attribute differs; ";
    // Modes outside this list and the next go uncompared. The two are numbered separately: 4 and
    // 20 with "?" are not the plain 4 and 20.
    for (int mode : {1, 4, 5, 6, 7, 9, 12, 25, 40, 45, 66, 69, 1000, 1002, 1003, 1004, 1005, 1006, 1007, 1015, 1016,
                     1243, 2004, 2500, 2501})
        if (a.decMode(mode) != b.decMode(mode)) d << "mode ?" << mode << " differs; ";
    for (int mode : {4, 8, 20})
        if (a.ansiMode(mode) != b.ansiMode(mode)) d << "mode " << mode << " differs; ";
    if (a.cursorShape() != b.cursorShape()) d << "cursor shape differs; ";
    if (a.title() != b.title()) d << "title '" << a.title() << "' vs '" << b.title() << "'; ";
    if (a.workingDirectory() != b.workingDirectory()) d << "directory differs; ";
    if (a.displayTop() != b.displayTop()) d << "display top " << a.displayTop().value << " vs " << b.displayTop().value << "; ";
    auto sa = a.selection(), sb = b.selection();
    // Once both agree on having a selection, testing `sa` alone is enough to read either.
    if (sa.has_value() != sb.has_value() ||
        (sa && (!(sa->start == sb->start) || !(sa->end == sb->end))))
        d << "selection differs; ";
    return d.str();
}

// Feeds the same continuation to two terminals that should be alike: they
// stay alike, and answer alike.
inline void expectAlikeAfter(TestTerminal& a, TestTerminal& b, std::string_view continuation) {
    // Only answers to the continuation are to be compared, not those to what each terminal was fed
    // before.
    a.replies.out.clear();
    b.replies.out.clear();
    a.feed(continuation);
    b.feed(continuation);
    EXPECT_EQ(differences(a.terminal, b.terminal), "") << "after the continuation";
    EXPECT_EQ(a.replies.out, b.replies.out);
}

// The snapshot's JSON document, as encoded() wrote it.
inline nlohmann::json jsonOf(const ScreenSnapshot& s) {
    auto enc = s.encoded();
    auto raw = lzfse::decode(enc.bytes, size_t(1) << 30);
    // parse throws on malformed text, so a broken document fails the test here.
    return nlohmann::json::parse(raw.bytes.begin(), raw.bytes.end());
}

// The way back from jsonOf: packs any text, valid JSON or not, so that a test can hand decode() an
// altered document.
inline std::vector<uint8_t> compress(const std::string& text) {
    return lzfse::encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace zorvik::snapshot_test
