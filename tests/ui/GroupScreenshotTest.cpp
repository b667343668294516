#include "models/MissingAgent.h"
#include "SidebarTestSupport.h"
#include "ui/sidebar/GroupBandLane.h"
#include "ui/sidebar/GroupHeaderView.h"
#include "ui/sidebar/ToastView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>

#include <chrono>
#include <filesystem>

namespace zorvik::test {
namespace {

// Coloured groups grabbed to build/screenshots/ for a look, with the
// colours that matter checked where they belong.
struct GroupScreenshotTest : ::testing::Test, SidebarFixture {
    std::string backend, docs, scratch;

    void populate() {
        backend = group("Backend");
        docs = group("Docs");
        scratch = group("Scratch");
        store.groups().setColor(backend, "#3498db");
        store.groups().setColor(docs, "#2ecc71");
        auto named = [&](const std::string& id, const std::string& name, std::optional<std::string> g) -> Session& {
            Session& s = add(id, std::move(g));
            s.setCustomName(name);
            return s;
        };
        named("loose", "Loose shell", std::nullopt);
        named("api", "API server", backend);
        named("db", "Database migration", backend).setColor("#9b59b6");
        named("cache", "Cache warmup", backend);
        named("site", "Docs site", docs);
        named("notes", "Notes", scratch);
        store.setFocusedSessionID("api");
    }

    QImage shoot(const std::string& name, int height = 560) {
        sidebar->resize(300, height);
        sidebar->show();
        drainMainQueue();
        EXPECT_TRUE(settleAnimations(*sidebar)) << "the animations never ended";
        drainMainQueue();
        QImage image = sidebar->grab().toImage();
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
        return image;
    }

    // The colour drawn at a point of a widget, in the grabbed image.
    static QColor at(const QImage& image, const QWidget* root, const QWidget* w, QPointF local) {
        const QPointF p = QPointF(w->mapTo(root, local.toPoint())) * image.devicePixelRatio();
        return image.pixelColor(p.toPoint());
    }
    static bool near(const QColor& a, const QColor& b, int tolerance = 10) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    static QColor over(const QColor& top, double alpha, const QColor& under) {
        return QColor::fromRgbF(static_cast<float>(top.redF() * alpha + under.redF() * (1 - alpha)),
                                static_cast<float>(top.greenF() * alpha + under.greenF() * (1 - alpha)),
                                static_cast<float>(top.blueF() * alpha + under.blueF() * (1 - alpha)));
    }
    QColor column() const { return sidebar->palette().color(QPalette::Window); }

    // A pointer event for the row holding the pointer, at a height in the
    // list's coordinates.
    void send(SessionRowView* row, QEvent::Type type, double y, Qt::MouseButtons buttons) {
        const QPointF global = sidebar->listContent()->mapToGlobal(QPointF(80, y));
        QMouseEvent e(type, row->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(row, &e);
    }
};

TEST_F(GroupScreenshotTest, ColouredGroupsDrawBandsAndLanes) {
    populate();
    const QImage image = shoot("sidebar-groups-dark.png");
    ASSERT_FALSE(image.isNull());
    const QWidget* root = sidebar.get();
    const QColor blue("#3498db");

    // The focused row's lane is the group colour at full strength and
    // twice as wide; the others' lanes are thinner and lighter.
    SessionRowView* api = sidebar->row("api");
    EXPECT_TRUE(near(at(image, root, api, {4.5, api->height() / 2.0}), blue));
    SessionRowView* cache = sidebar->row("cache");
    const QColor idle = at(image, root, cache, {1.5, cache->height() / 2.0});
    EXPECT_TRUE(near(idle, over(blue, 0.65, over(blue, GroupBand::opacity, column())), 14)) << idle.name().toStdString();
    EXPECT_FALSE(near(at(image, root, cache, {4.5, cache->height() / 2.0}), blue, 40)) << "idle lanes are 3 wide";
    // A session's own colour wins over the group's, focused or not.
    SessionRowView* db = sidebar->row("db");
    EXPECT_TRUE(near(at(image, root, db, {1.5, db->height() / 2.0}), QColor("#9b59b6")));
    // The band joins the rows across the gap between them.
    const QPointF gap(150, api->height() + 1);
    EXPECT_TRUE(near(at(image, root, api, gap), over(blue, GroupBand::opacity, column()), 4));
    // An uncoloured group has neither band nor lane.
    SessionRowView* notes = sidebar->row("notes");
    EXPECT_TRUE(near(at(image, root, notes, {1.5, notes->height() / 2.0}), column(), 3));
    EXPECT_TRUE(near(at(image, root, notes, {150, 3}), column(), 3));
    // Headers carry their colour.
    EXPECT_EQ(sidebar->header(backend)->groupColor(), blue);
}

TEST_F(GroupScreenshotTest, LightThemeAndACollapsedGroup) {
    config->setThemeID(Theme::solarizedLight().id);
    populate();
    store.groups().toggleCollapsed(docs);
    sidebar->show();
    sidebar->header(scratch)->startEditing(); // the field in place of the name
    const QImage image = shoot("sidebar-groups-light.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(sidebar->header(scratch)->renameField()->isVisible());
    EXPECT_EQ(sidebar->row("site"), nullptr);
    EXPECT_TRUE(sidebar->header(docs)->collapsed());
}

TEST_F(GroupScreenshotTest, ADraggedRowIsLiftedOverTheDropTargets) {
    populate();
    const std::string empty = group("Later");
    store.groups().setColor(empty, "#e67e22");
    sidebar->resize(300, 620);
    sidebar->show();
    drainMainQueue();
    // Drag "cache" to the empty group's strip, holding it there.
    SessionRowView* row = sidebar->row("cache");
    double y = sidebar->targetMidY().at("row:cache");
    send(row, QEvent::MouseButtonPress, y, Qt::LeftButton);
    send(row, QEvent::MouseMove, y + 10, Qt::LeftButton);
    ASSERT_TRUE(sidebar->entry("strip:" + empty));
    const double strip = sidebar->entry("strip:" + empty)->geometry().top() + 4;
    for (y += 10; y < strip; y += 3)
        send(row, QEvent::MouseMove, y, Qt::LeftButton);
    send(row, QEvent::MouseMove, strip, Qt::LeftButton);
    EXPECT_TRUE(sidebar->header(empty)->highlighted());
    const QImage image = shoot("sidebar-groups-dragging.png", 620);
    ASSERT_FALSE(image.isNull());
    send(row, QEvent::MouseButtonRelease, strip, Qt::NoButton);
    EXPECT_EQ(get("cache").groupID(), std::optional<std::string>(empty));
}

TEST_F(GroupScreenshotTest, TheNoGroupZoneWhileEverySessionIsGrouped) {
    populate();
    store.groups().assign("loose", scratch);
    sidebar->resize(300, 560);
    sidebar->show();
    drainMainQueue();
    SessionRowView* row = sidebar->row("site");
    double y = sidebar->targetMidY().at("row:site");
    send(row, QEvent::MouseButtonPress, y, Qt::LeftButton);
    send(row, QEvent::MouseMove, y - 9, Qt::LeftButton);
    ASSERT_TRUE(sidebar->entry("zone:none"));
    // Up to the header of Backend: the zone shows, Backend lights up.
    const double target = sidebar->targetMidY().at("hdr:" + backend) + 4;
    for (y -= 9; y > target; y -= 3)
        send(row, QEvent::MouseMove, y, Qt::LeftButton);
    send(row, QEvent::MouseMove, target, Qt::LeftButton);
    EXPECT_TRUE(sidebar->header(backend)->highlighted());
    const QImage image = shoot("sidebar-groups-no-group-zone.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sidebar->items().front().identity(), "zone:none");
    send(row, QEvent::MouseButtonRelease, target, Qt::NoButton);
    EXPECT_EQ(sidebar->entry("zone:none"), nullptr);
    EXPECT_EQ(get("site").groupID(), std::optional<std::string>(backend));
}

TEST_F(GroupScreenshotTest, TheToastShowsTheTextAndClearsAfterItsTime) {
    populate();
    // Timed from the flash itself: the picture below may take a while on a
    // loaded machine, and the store's time runs from the flash.
    store.window().flash("Copied");
    const int oneLine = sidebar->toast()->sizeHint().height();
    const auto flashed = std::chrono::steady_clock::now();
    const std::string text = "claude --resume 6f1c2a9e-4b7d-4e55-9a31-0c8d2f7b3e10 --model sonnet";
    store.window().flash(text);
    const QImage image = shoot("sidebar-toast.png");
    ToastView* toast = sidebar->toast();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->toolTip(), QString::fromStdString(*store.window().toast())) << "the tooltip holds it whole";
    // The whole text, wrapped: every character is shown, over several lines.
    const QString shown = toast->shownText();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_GT(shown.count(u'\n'), 0) << shown.toStdString();
    EXPECT_EQ(QString(shown).remove(u'\n').remove(u' '), QString::fromStdString(text).remove(u' '));
    EXPECT_GT(toast->height(), oneLine) << "taller for its lines";
    // Over the foot of the list, above whatever banner stands under it.
    EXPECT_EQ(toast->geometry().bottom() + 1, sidebar->list()->geometry().bottom() + 1 - ToastView::insetBottom);
    EXPECT_EQ(toast->geometry().left(), ToastView::insetX);
    // The green check.
    bool green = false;
    const QRect r = toast->geometry();
    for (int x = r.left(); x < r.left() + 30 && !green; ++x)
        for (int yy = r.top(); yy < r.bottom() && !green; ++yy)
            green = near(image.pixelColor(QPoint(x, yy) * image.devicePixelRatio()), QColor("#2ecc71"), 24);
    EXPECT_TRUE(green);
    // The store clears the text after its time to read; the toast then
    // slides away.
    ASSERT_TRUE(spinUntil([&] { return !toast->isVisible(); }));
    const auto took = std::chrono::steady_clock::now() - flashed;
    EXPECT_GE(took, WindowState::toastLifetime(text));
    EXPECT_FALSE(store.window().toast().has_value());
}

// A long failure — the missing-agent notice with its advice — is shown
// whole, however many lines it takes, with a red cross instead of the
// green check.
TEST_F(GroupScreenshotTest, ALongFailureToastShowsEveryWordWithAFailureMark) {
    populate();
    const std::string text = MissingAgent::couldNotResumeText(AgentKind::claude, "claude", 2);
    ASSERT_GT(text.size(), 180u);
    store.window().flash(text, ToastTone::failure);
    const QImage image = shoot("sidebar-toast-failure.png");
    ToastView* toast = sidebar->toast();
    ASSERT_TRUE(toast->isVisible());
    const QString shown = toast->shownText();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_GT(shown.count(u'\n'), 4) << "more than five lines at this width";
    EXPECT_EQ(QString(shown).remove(u'\n').remove(u' '), QString::fromStdString(text).remove(u' '));
    EXPECT_GE(toast->geometry().top(), ToastView::headroom);
    int red = 0, green = 0;
    const QRect r = toast->geometry();
    for (int x = r.left(); x < r.left() + 30; ++x)
        for (int yy = r.top(); yy < r.bottom(); ++yy) {
            const QColor c = image.pixelColor(QPoint(x, yy) * image.devicePixelRatio());
            red += near(c, QColor("#e74c3c"), 24);
            green += near(c, QColor("#2ecc71"), 24);
        }
    EXPECT_GT(red, 4);
    EXPECT_EQ(green, 0);
}

} // namespace
} // namespace zorvik::test
