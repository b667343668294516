#pragma once

#include "ManualScheduler.h"
#include "terminalview/TerminalView.h"
#include "terminalview/TerminalViewDelegate.h"

#include <QFont>

#include <chrono>
#include <functional>
#include <memory>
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

// A scheduler whose runs are a manual scheduler's, for clocks that say
// themselves what each reading of the time finds.
class ManualRuns : public Scheduler {
public:
    Ticket post(std::function<void()> fn) override { return manual_->post(std::move(fn)); }
    Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return manual_->after(delay, std::move(fn));
    }
    Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        return manual_->every(interval, std::move(fn));
    }

protected:
    Ticket runOffMain(std::function<void()> work, std::function<void()> done) override {
        return manual_->offMain(std::move(work), std::move(done));
    }

    std::shared_ptr<zorvik::test::ManualScheduler> manual_ = std::make_shared<zorvik::test::ManualScheduler>();
};

// A view's (or renderer's) clock, driven by the test: time stands still but for
// advance(), and each reading of the clock finds `readingCost` passed, as
// work between two readings takes time (a row shaped, a paint). Its runs
// are a manual scheduler's.
class ReadingClock final : public ManualRuns {
public:
    std::chrono::milliseconds readingCost{0};

    WallTime now() const override {
        manual_->setNow(manual_->now() + readingCost);
        return manual_->now();
    }
    // The time now, without a reading's cost.
    qint64 peekMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(manual_->now().time_since_epoch()).count();
    }
    void advance(std::chrono::milliseconds by) { manual_->advance(by); }
};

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
