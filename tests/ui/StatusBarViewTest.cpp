/*
 * Checks the resource bar under the main window and the breakdown by session that opens from it.
 * Made-up process figures go into a ResourceMonitor, and the tests read the totals on the bar and
 * the sorted rows of the popover. The sessions come from the store and are matched to the figures
 * by the process id of their terminal. The last test instead lets the main window run its own
 * monitor and follows the setting that shows the bar. Several tests also save screenshots, which
 * are not compared with anything.
 */
#include "UiTestSupport.h"
#include "../models/FakeSessionTerminal.h"
#include "status/ResourceMonitor.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SessionBreakdownView.h"
#include "ui/StatusBarView.h"
#include "catalog/Contrast.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// children get the test's environment.
extern char** environ;

namespace zorvik::test {
namespace {

TEST(StatusBarFormats, MemoryRatesAndCpu) {
    // The unit is picked before rounding, so 1023.6 stays in megabytes and reads "1024 MB", while
    // 1024 turns into "1.0 GB". Negative input is shown as zero.
    const std::pair<double, const char*> memory[] = {
        {0, "0 MB"}, {512.4, "512 MB"}, {1023.6, "1024 MB"}, {1024, "1.0 GB"}, {1536, "1.5 GB"}, {-3, "0 MB"},
    };
    for (auto [mb, text] : memory)
        EXPECT_EQ(StatusBarView::mem(mb), text) << mb;
    // Rates step by 1000, not 1024. Bytes are cut off, so 999.9 gives 999, but kilobytes are
    // rounded, so 999'999 gives "1000 KB/s".
    const std::pair<double, const char*> rates[] = {
        {0, "0 B/s"},          {999, "999 B/s"},          {999.9, "999 B/s"},       {1000, "1 KB/s"},
        {999'999, "1000 KB/s"}, {1'000'000, "1.0 MB/s"}, {52'400'000, "52.4 MB/s"}, {-5, "0 B/s"},
    };
    for (auto [bps, text] : rates)
        EXPECT_EQ(StatusBarView::rate(bps), text) << bps;
    // CPU is rounded to a whole percent and not capped at 100, since a process tree can keep
    // several cores busy.
    EXPECT_EQ(StatusBarView::cpu(142.4), "142%");
    EXPECT_EQ(StatusBarView::cpu(250), "250%");
    EXPECT_EQ(StatusBarView::cpu(0), "0%");
}

// Real processes stand in for the session shells (the terminal double ends
// its process when it goes), and the monitor is handed figures directly.
struct StatusBarTest : ::testing::Test, UiFixture {
    // Never started by these tests. It holds just what publish() gives it, so real load on the
    // machine cannot change the expected figures.
    ResourceMonitor monitor;
    std::vector<pid_t> sleepers;

    // This body runs before the members and the fixture base are destroyed, so the list of process
    // ids is still there to walk.
    ~StatusBarTest() override {
        // The terminal doubles kill and reap their own processes.
        for (pid_t pid : sleepers)
            ::kill(pid, SIGKILL);
    }

    pid_t sleeper() {
        pid_t pid = 0;
        // The argument list must end with a null pointer. Sleeping for 60 seconds also bounds how
        // long a process can outlive a test run that is cut short.
        char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, args, environ), 0);
        sleepers.push_back(pid);
        return pid;
    }

    // A session whose "shell" is a live process.
    int32_t started(const std::string& id, const std::string& name) {
        // A new session counts as not started until its terminal has a process id. Tests that want
        // that state call add() and skip this helper.
        Session& s = add(id);
        s.setCustomName(name);
        auto& terminal = static_cast<FakeSessionTerminal&>(s.terminal());
        terminal.pid = sleeper();
        return terminal.pid;
    }

    // cpu and resident kilobytes per process; children per parent.
    void publish(std::map<int32_t, double> cpu, std::map<int32_t, double> rss,
                 std::map<int32_t, std::vector<int32_t>> children, std::map<int32_t, std::pair<uint64_t, uint64_t>> = {}) {
        // The totals are summed from the same maps as the figures per process, so the bar and the
        // breakdown cannot disagree.
        ResourceMonitor::ProcessFigures f;
        for (auto& [pid, v] : cpu)
            f.cpuPercent += v;
        for (auto& [pid, v] : rss)
            f.memoryKB += v;
        // The count comes from the CPU map alone and must be read before that map is moved away on
        // the next line.
        f.processCount = static_cast<int>(cpu.size());
        f.cpuByPid = std::move(cpu);
        f.rssByPid = std::move(rss);
        f.childrenByPid = std::move(children);
        monitor.publish(std::move(f));
    }

    static std::vector<std::string> order(const std::vector<SessionBreakdownView::Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.session->id());
        return out;
    }

    static void save(QWidget* w, const char* name) {
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        // Fails only if the image cannot be written. What it looks like is left to a person to
        // judge.
        EXPECT_TRUE(w->grab().save(QString::fromStdString((dir / name).string())));
    }
};

TEST_F(StatusBarTest, BreakdownSortsByCpuStablyAndCountsEachShellsTree) {
    const int32_t a = started("a", "Alpha");
    // Added without a process, so this session has no usage and must sort behind the ones that
    // run.
    add("b").setCustomName("Not yet");
    const int32_t c = started("c", "Busy build");
    const int32_t d = started("d", "Delta");
    // Far above the ids a system normally hands out, so it cannot match one of the real processes
    // started above.
    const int32_t child = 999'999'001; // a process below c's shell
    publish({{a, 5}, {c, 2}, {child, 97}, {d, 5}}, {{a, 2048}, {c, 1024}, {child, 4096}, {d, 1024}},
            {{c, {child}}});

    const auto rows = SessionBreakdownView::rows(store, monitor);
    EXPECT_EQ(order(rows), (Ids{"c", "a", "d", "b"})) << "equal CPU keeps list order; not started sorts last";
    // The shell and its child are added up: 2 + 97 = 99 percent, and 1024 + 4096 = 5120 KB, which
    // is 5 MB. The shell alone would have sorted third.
    EXPECT_DOUBLE_EQ(rows[0].usage.cpu, 99);
    EXPECT_DOUBLE_EQ(rows[0].usage.memMB, 5);
    EXPECT_EQ(rows[0].usage.procs, 2);
    EXPECT_EQ(rows[3].usage.procs, 0);

    SessionBreakdownView view(monitor, store);
    view.show();
    ASSERT_EQ(view.rowCount(), 4);
    EXPECT_EQ(view.rowView(0)->figures(), (QStringList{"99%", "5 MB", "\u21930 B/s \u21910 B/s"}));
    EXPECT_EQ(view.rowView(3)->figures(), QStringList{"not started"});
    EXPECT_EQ(view.rowView(3)->content().sessionID, "b");

    // A new sample reorders the same row views.
    BreakdownRow* first = view.rowView(0);
    // Now "a" leads with 80, then "d" with 5, "c" with 1 and "b" last. The child is gone from the
    // figures, so "c" no longer gets its share.
    publish({{a, 80}, {c, 1}, {d, 5}}, {}, {});
    // The widget at the top stays the same object and takes on another session's content, so a row
    // view must not be tied to one session.
    EXPECT_EQ(view.rowView(0), first);
    EXPECT_EQ(view.rowView(0)->content().sessionID, "a");

    // A click focuses the session and leaves the list open.
    view.rowView(2)->click();
    EXPECT_EQ(store.focusedSessionID(), view.rowView(2)->content().sessionID);
    EXPECT_TRUE(view.isVisible());
}

TEST_F(StatusBarTest, WithoutSessionsTheListKeepsItsMinimumHeight) {
    SessionBreakdownView view(monitor, store);
    view.show();
    EXPECT_EQ(view.rowCount(), 0);
    // An empty list would otherwise shrink to nothing, so a fixed minimum applies.
    EXPECT_EQ(view.list()->height(), SessionBreakdownView::minListHeight);
    EXPECT_EQ(view.width(), SessionBreakdownView::popoverWidth);
}

TEST_F(StatusBarTest, BarShowsTheTotalsAndTheButtonTogglesTheBreakdown) {
    const int32_t a = started("a", "Refactor parser");
    started("b", "Docs site");
    add("c").setCustomName("Waiting for a shell");
    StatusSnapshot working;
    working.state = SessionState::working;
    get("a").agent().setStatus(working);
    // The totals include the test's own process, which belongs to no session: 142.4 + 3 gives
    // 145%, and 1536 + 90 = 1626 MB gives 1.6 GB.
    publish({{a, 142.4}, {::getpid(), 3}}, {{a, 1024 * 1536.0}, {::getpid(), 90 * 1024.0}}, {});

    StatusBarView bar(monitor, store, Theme::zorvikDark());
    bar.resize(900, bar.sizeHint().height());
    bar.show();
    EXPECT_EQ(bar.valueLabel(0)->text(), "145%");
    EXPECT_EQ(bar.valueLabel(1)->text(), "1.6 GB");
    EXPECT_EQ(bar.valueLabel(2)->text(), "0 B/s");
    EXPECT_EQ(bar.processButton()->text(), "2 proc");
    EXPECT_TRUE(bar.valueLabel(0)->parentWidget()->toolTip().startsWith("CPU \u2014 total across Zorvik"));
    // The value labels are addressed by position: 0 is CPU, 1 is memory, and 3 is the outgoing
    // network rate.
    EXPECT_EQ(bar.valueLabel(3)->parentWidget()->accessibleName(), "Network out");
    EXPECT_LE(bar.sizeHint().height(), 24) << "a thin strip";
    save(&bar, "resource-bar-dark.png");

    EXPECT_FALSE(bar.showBreakdown());
    // The popover follows the application's light or dark look.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(Theme::zorvikDark().appearancePalette());
    bar.processButton()->click();
    // The palette belongs to the whole application. It is put back before the next ASSERT, which
    // could leave the test and pass the dark look on to later ones.
    QApplication::setPalette(before);
    ASSERT_TRUE(bar.showBreakdown());
    ASSERT_NE(bar.breakdown(), nullptr);
    // The session without a shell is listed too, although it adds nothing to the totals.
    EXPECT_EQ(bar.breakdown()->rowCount(), 3);
    EXPECT_EQ(bar.breakdown()->rowView(0)->content().sessionID, "a");
    save(bar.breakdown()->window(), "resource-breakdown.png");
    bar.processButton()->click();
    EXPECT_FALSE(bar.showBreakdown());

    // Closing the popover any other way (Escape here) clears the flag too,
    // and the button opens it again at once.
    bar.setShowBreakdown(true);
    // The popover is a window of its own, so the key is sent there and not to the bar.
    QWidget* popover = bar.breakdown()->window();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popover, &escape);
    EXPECT_FALSE(bar.showBreakdown());
    // A flag left set after Escape would make this click close a popover that is already gone,
    // instead of opening it.
    bar.processButton()->click();
    EXPECT_TRUE(bar.showBreakdown());
    bar.setShowBreakdown(false);

    bar.setTheme(Theme::solarizedLight());
    save(&bar, "resource-bar-light.png");
}

// The figures read at 4.5:1 or more on the bar as it is drawn, in each
// built-in theme.
TEST_F(StatusBarTest, FiguresReadInEveryTheme) {
    StatusBarView bar(monitor, store, Theme::zorvikDark());
    bar.resize(900, bar.sizeHint().height());
    bar.show();
    for (const Theme& theme : Theme::all()) {
        bar.setTheme(theme);
        const QImage drawn = bar.grab().toImage();
        // Samples a pixel close to the left edge at half height, to get the background as painted
        // and not as the theme declares it.
        const QColor background = drawn.pixelColor(2, drawn.height() / 2);
        for (int i = 0; i < 4; ++i) {
            // The text colour is read from the palette, because the drawn glyphs have smoothed
            // edges with blended colours.
            const QColor text = bar.valueLabel(i)->palette().color(QPalette::WindowText);
            EXPECT_GE(Contrast::ratio(text, background), Contrast::textMinimum)
                << theme.id << " " << i << ": " << text.name().toStdString() << " on "
                << background.name().toStdString();
        }
    }
}

TEST_F(StatusBarTest, TheMainWindowShowsTheBarWhileTheSettingIsOn) {
    MainWindow window{parts, *config, actions};
    window.resize(1000, 600);
    window.show();
    ContentView& content = window.content();
    // The content view returns a general widget pointer. This check is what permits the
    // static_cast further down.
    ASSERT_NE(qobject_cast<StatusBarView*>(content.resourceBar()), nullptr);
    EXPECT_FALSE(content.resourceBar()->isVisible());
    // The monitor must not sample while the bar is hidden, so both are checked together before and
    // after each change of the setting.
    EXPECT_FALSE(content.resources().isRunning());

    config->setShowResourceBar(true);
    EXPECT_TRUE(content.resourceBar()->isVisible());
    EXPECT_TRUE(content.resources().isRunning());
    // Across the full width, along the bottom.
    EXPECT_EQ(content.resourceBar()->width(), content.width());
    EXPECT_EQ(content.resourceBar()->geometry().bottom(), content.rect().bottom());
    // Waits for the first real sample so that the screenshot has figures in it. The outcome is not
    // asserted.
    test::spinUntil([&] { return content.resources().processCount() > 0; });
    save(&window, "main-window-resource-bar.png");

    auto* bar = static_cast<StatusBarView*>(content.resourceBar());
    // Opened on purpose before the setting goes off, to see that a popover does not stay behind
    // without its bar.
    bar->setShowBreakdown(true);
    config->setShowResourceBar(false);
    EXPECT_FALSE(content.resourceBar()->isVisible());
    EXPECT_FALSE(bar->showBreakdown()) << "the popover goes with the bar";
    EXPECT_FALSE(content.resources().isRunning());
}

} // namespace
} // namespace zorvik::test
