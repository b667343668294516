// The row-layout editor in Settings under the display's own pointer: a part
// dragged onto another line and a line dragged to the top, as a person
// would, reach the running application's settings.
#include "PointerSupport.h"
#include "catalog/AppConfig.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/rowlayout/RowLayoutLanes.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using test::pointerTo;
using test::PointerInApp;
using test::xdotool;

// Presses at `from`, moves in steps to `to` and releases there.
bool pointerDrag(QPoint from, QPoint to) {
    if (!pointerTo(from) || !xdotool({"mousedown", "1"}))
        return false;
    // Multiplying before dividing keeps each step within a pixel of the straight path: a drag 80
    // pixels to the right advances 10 at a time, and the last step, 8/8, lands exactly on `to`.
    for (int i = 1; i <= 8; ++i)
        if (!pointerTo(from + (to - from) * i / 8))
            return false;
    // The button stays down at the target for a moment, so the application can handle the last
    // move before the release arrives.
    test::dwell(100);
    return xdotool({"mouseup", "1"});
}

TEST_F(PointerInApp, PartsAndLinesDraggedInSettingsRearrangeTheRows) {
    ASSERT_TRUE(shown());
    app.actions().showSettings();
    SettingsWindow* settings = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SettingsWindow*>(w); s && s->isVisible())
            settings = s;
    ASSERT_NE(settings, nullptr);
    settings->setQuery("rows");
    // The window must be on screen before any local point is mapped to global coordinates for the
    // pointer.
    ASSERT_TRUE(test::spinUntil([&] { return settings->windowHandle() && settings->windowHandle()->isExposed(); }));
    auto* editor = settings->findChild<RowLayoutEditor*>();
    ASSERT_NE(editor, nullptr);
    RowLayoutLanes* lanes = editor->lanes();
    ASSERT_TRUE(test::spinUntil([&] { return lanes->isVisible(); }));
    test::dwell(200);
    auto global = [&](QPointF local) { return lanes->mapToGlobal(local.toPoint()); };
    const RowLayoutFrames& frames = editor->state().frames();

    // This rectangle is a copy taken before either drag. Its right edge places the first drop and
    // its top edge the second, even though the rows are rearranged in between.
    const QRectF line = frames.at(RowLayoutFrame::lane(RowLayout::Slot::line(0)));
    ASSERT_TRUE(pointerDrag(global(frames.at(RowLayoutFrame::handle(RowToken::model)).center()),
                            global(QPointF(line.right() - 12, line.center().y()))));
    // `back()` on an empty line is undefined, so emptiness is tested first on every turn of the
    // wait.
    ASSERT_TRUE(test::spinUntil([&] { return !app.config().rowLayout().lines()[0].empty() &&
                                             app.config().rowLayout().lines()[0].back() == RowToken::model; }));
    EXPECT_FALSE(editor->state().drag());
    // The label's position is read from the painted pass below, so the lanes must have stopped
    // moving first.
    ASSERT_TRUE(test::settleAnimations(*editor));

    const QPointF label = lanes->pass().lanes[3].label.center();
    ASSERT_TRUE(pointerDrag(global(label), global(QPointF(label.x(), line.top() + 2))));
    ASSERT_TRUE(test::spinUntil(
        [&] { return app.config().rowLayout().lines()[0] == RowLayout::Line{RowToken::context, RowToken::mode, RowToken::subagents}; }));
    EXPECT_FALSE(editor->state().lineDrag());
    save(*settings, "rowlayout-pointer-settings.png");
}

} // namespace
} // namespace zorvik
