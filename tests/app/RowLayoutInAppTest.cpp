/*
 * Plays one drag through the whole application: it opens the settings window, sends synthetic
 * mouse events to the lanes of the row editor found inside it, and checks where the part ends up.
 * The coordinates come from the editor's own frames, so the drag follows the geometry on screen.
 * The result is read twice, from the live config and then from the JSON file, which has to be
 * saved before it is opened.
 */
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/rowlayout/RowLayoutLanes.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // Qt gives a move no button of its own, so the held one travels in `buttons`; a release passes
    // none there, since Qt reports the state after the event.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The editor in Settings' "Sidebar Rows": a part dragged there reaches the
// running application's settings and the settings file.
TEST(RowLayoutInAppTest, ADragInSettingsRearrangesTheSidebarAndIsSaved) {
    test::TempHome home;
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    test::drainMainQueue();

    app.actions().showSettings();
    SettingsWindow* settings = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SettingsWindow*>(w); s && s->isVisible())
            settings = s;
    ASSERT_NE(settings, nullptr);
    auto* editor = settings->findChild<RowLayoutEditor*>();
    ASSERT_NE(editor, nullptr);
    settings->findChild<QScrollArea*>("settingsScroll")->ensureWidgetVisible(editor->lanes(), 0, 0);
    test::drainMainQueue();
    ASSERT_TRUE(test::settleAnimations(*settings));
    EXPECT_TRUE(settings->grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/rowlayout-in-settings.png"));

    // The branch from line 3 to the end of line 1.
    RowLayoutLanes* lanes = editor->lanes();
    const RowLayoutFrames& frames = editor->state().frames();
    const QPointF from = frames.at(RowLayoutFrame::handle(RowToken::branch)).center();
    const QRectF line = frames.at(RowLayoutFrame::lane(RowLayout::Slot::line(0)));
    const QPointF to(line.right() - 6, line.center().y());
    mouse(lanes, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Dividing by 6.0 keeps the fraction real: step 3 is halfway and step 6 lands exactly on the
    // target. Integer division would hold the pointer at the start until the last step.
    for (int i = 1; i <= 6; ++i)
        mouse(lanes, QEvent::MouseMove, from + (to - from) * (i / 6.0), Qt::LeftButton);
    mouse(lanes, QEvent::MouseButtonRelease, to, Qt::NoButton);
    test::drainMainQueue();

    EXPECT_EQ(app.config().rowLayout().lines()[0], (RowLayout::Line{RowToken::agent, RowToken::title, RowToken::branch}));
    EXPECT_TRUE(app.config().rowLayout().lines()[2].empty());

    test::saveSettingsNow(app.config());
    std::ifstream in(app.config().configPath());
    const nlohmann::json saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved["rowLayout"]["lines"][0], (nlohmann::json{"agent", "title", "branch"}));
    EXPECT_EQ(saved["rowLayout"]["lines"][2], nlohmann::json::array());
}

} // namespace
} // namespace zorvik
