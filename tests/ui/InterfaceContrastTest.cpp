// Text and highlights of the interface measured as drawn: each widget is
// grabbed in every built-in theme, and the contrast is read off its pixels
// — the most common colour of a box is what the text there stands on, its
// most contrasting pixel the text's own colour.
#include "SidebarTestSupport.h"
#include "UiTestSupport.h"
#include "catalog/Contrast.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/overlays/CommandPalette.h"
#include "ui/quick/QuickTerminalPull.h"
#include "ui/sidebar/CountBadge.h"
#include "ui/sidebar/GroupHeaderView.h"
#include "ui/sidebar/NewSessionButton.h"
#include "ui/sidebar/ToastView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMainWindow>

#include <filesystem>
#include <map>

namespace zorvik::test {
namespace {

// Thin anti-aliased stems never cover a whole pixel, so the darkest (or
// lightest) pixel of a text drawn in a colour at exactly 4.5:1 reads a
// little under it; the faint texts this guards against read 1.5–3.8:1.
constexpr double antialiasAllowance = 0.3;
constexpr double drawnTextMinimum = Contrast::textMinimum - antialiasAllowance;

struct Measured {
    QColor background;
    double ratio = 1;
};

// `box` is in the coordinates of the grabbed widget.
Measured measure(const QImage& image, QRect box) {
    const double dpr = image.devicePixelRatio();
    const QRect pixels = QRect((QPointF(box.topLeft()) * dpr).toPoint(), (QSizeF(box.size()) * dpr).toSize())
                             .intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Measured m;
    if (counts.empty())
        return m;
    m.background = QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                       return a.second < b.second;
                                   })->first);
    for (const auto& [rgb, n] : counts)
        m.ratio = std::max(m.ratio, Contrast::ratio(QColor::fromRgb(rgb), m.background));
    return m;
}

std::string describe(const Theme& theme, const char* what, const Measured& m) {
    return theme.id + ": " + what + " measures " + std::to_string(m.ratio) + ":1 on " +
           m.background.name().toStdString();
}

QImage shot(QWidget& w, const std::string& name) {
    QImage image = w.grab().toImage();
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString((dir / name).string()));
    return image;
}

// The box of `w` inside `root`.
QRect boxOf(const QWidget* root, const QWidget* w, QRect inner = {}) {
    const QRect local = inner.isNull() ? w->rect() : inner;
    return QRect(w->mapTo(root, local.topLeft()), local.size());
}

struct SidebarContrastTest : ::testing::Test, SidebarFixture {};

// The header's counts, a collapsed group's name and count, "+ New Session"
// and the toast's text read at 4.5:1 in every theme.
TEST_F(SidebarContrastTest, HeaderGroupsNewSessionAndToastTextsRead) {
    const std::string plain = group("Plain");
    const std::string amber = group("Amber");
    store.groups().setColor(amber, "#f1c40f");
    add("a", plain);
    add("b", amber);
    Session& working = add("c");
    StatusSnapshot busy;
    busy.state = SessionState::working;
    busy.agent = AgentKind::claude;
    busy.writtenAt = std::chrono::system_clock::now();
    store.groups().setCollapsed({plain, amber});
    for (const Theme& theme : Theme::all()) {
        config->setThemeID(theme.id);
        for (bool withWorking : {false, true}) {
            working.agent().setStatus(withWorking ? busy : StatusSnapshot{});
            store.window().flash("Copied the resume command");
            sidebar->resize(300, 600);
            sidebar->show();
            drainMainQueue();
            ASSERT_TRUE(settleAnimations(*sidebar));
            drainMainQueue();
            const QImage image = shot(*sidebar, "contrast-sidebar-" + theme.id + ".png");
            struct Part {
                const char* what;
                QWidget* widget;
            };
            const Part parts[] = {
                {withWorking ? "the working count" : "the session count", sidebar->countBadge()},
                {"\"+ New Session\"", sidebar->newSessionButton()},
                {"a collapsed plain group", sidebar->header(plain)},
                {"a collapsed coloured group", sidebar->header(amber)},
                {"the toast", sidebar->toast()},
            };
            for (const Part& p : parts) {
                ASSERT_NE(p.widget, nullptr) << p.what;
                ASSERT_TRUE(p.widget->isVisible()) << p.what;
                // Inside the toast's rounded border, where its text stands.
                const QRect inner = p.widget == sidebar->toast() ? p.widget->rect().adjusted(4, 4, -4, -4) : QRect();
                const Measured m = measure(image, boxOf(sidebar.get(), p.widget, inner));
                EXPECT_GE(m.ratio, drawnTextMinimum) << describe(theme, p.what, m);
            }
        }
    }
}

// The quick terminal's pull tab at the foot of the panes reads at 4.5:1.
struct PullContrastTest : ::testing::Test, UiFixture {};

TEST_F(PullContrastTest, TheQuickTerminalTabReads) {
    MainWindow window(parts, *config, actions);
    window.resize(1000, 600);
    add("a");
    store.setLayout(Layout::leaf("a"));
    store.setFocusedSessionID("a");
    window.show();
    for (const Theme& theme : Theme::all()) {
        config->setThemeID(theme.id);
        drainMainQueue();
        QuickTerminalPull* pull = window.content().quickTerminalPull();
        ASSERT_NE(pull, nullptr);
        ASSERT_TRUE(pull->isVisible());
        const QImage image = shot(*pull, "contrast-quick-tab-" + theme.id + ".png");
        // Below the hairline at its top.
        const Measured m = measure(image, pull->rect().adjusted(0, 2, 0, 0));
        EXPECT_GE(m.ratio, drawnTextMinimum) << describe(theme, "the Quick Terminal tab", m);
    }
}

// The palette's highlighted row stands out at 3:1 from the sheet around it,
// and the texts on it and on the other rows read at 4.5:1. The switcher
// draws its rows with the same list.
struct PaletteContrastTest : ::testing::Test, UiFixture {
    QMainWindow window;
    SheetPresenter sheets{store.window(), &window};
    PaletteContrastTest() {
        window.resize(1000, 700);
        sheets.add(WindowSheets::palette(store, *config, actions, {}));
        window.show();
    }
};

TEST_F(PaletteContrastTest, TheHighlightStandsOutAndItsTextsRead) {
    for (const Theme& theme : Theme::all()) {
        config->setThemeID(theme.id);
        store.window().setOpen(Overlay::palette, true);
        auto* palette = qobject_cast<CommandPalette*>(sheets.shown());
        ASSERT_NE(palette, nullptr);
        drainMainQueue();
        const QImage image = shot(*palette, "contrast-palette-" + theme.id + ".png");
        SheetRows* rows = palette->list();
        ASSERT_TRUE(rows->highlightsFirst());
        const QRect first = boxOf(palette, rows, rows->rowRect(0));
        const QRect second = boxOf(palette, rows, rows->rowRect(1));
        const double dpr = image.devicePixelRatio();
        auto pixel = [&](QPoint p) { return image.pixelColor((QPointF(p) * dpr).toPoint()); };
        // The ring at the row's left edge against the sheet just outside it.
        const QColor sheet = pixel(QPoint(first.left() - 3, first.center().y()));
        double ring = 1;
        for (int x = first.left(); x < first.left() + 3; ++x)
            ring = std::max(ring, Contrast::ratio(pixel(QPoint(x, first.center().y())), sheet));
        EXPECT_GE(ring, Contrast::edgeMinimum) << theme.id << ": the highlight against the sheet " << sheet.name().toStdString();
        // Texts: the title half and the hint half of each row apart, so the
        // fainter hint is measured on its own.
        for (const auto& [row, which] : {std::pair{first, "highlighted"}, std::pair{second, "plain"}}) {
            const QRect inner = row.adjusted(4, 4, -4, -4);
            const QRect title(inner.left(), inner.top(), inner.width() / 2, inner.height());
            const QRect hint(inner.left() + inner.width() / 2, inner.top(), inner.width() / 2, inner.height());
            const Measured t = measure(image, title), h = measure(image, hint);
            EXPECT_GE(t.ratio, drawnTextMinimum) << describe(theme, which, t) << " (title)";
            EXPECT_GE(h.ratio, drawnTextMinimum) << describe(theme, which, h) << " (hint)";
        }
        store.window().setOpen(Overlay::palette, false);
    }
}

} // namespace
} // namespace zorvik::test
