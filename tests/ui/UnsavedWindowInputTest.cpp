// What the application's windows hold that a live update would lose, read
// from real widgets.
#include "ui/UnsavedWindowInput.h"

#include "EventLoop.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Each case gets its own window, puts an optional focused field and an optional dialog on it, and
// compares what read() reports. A dialog wins over typed text: the last case has both and expects
// modalOrSheet.
TEST(UnsavedWindowInput, ModalWindowsSheetsAndFieldsWithText) {
    struct Case {
        const char* name;
        int dialog; // 0 none, 1 application modal, 2 window modal
        std::function<QWidget*()> field; // the focused field; none without one
        std::optional<UnsavedInput> want;
    } cases[] = {
        {"nothing", 0, {}, std::nullopt},
        {"a modal dialog", 1, {}, UnsavedInput::modalOrSheet},
        {"a sheet on a window", 2, {}, UnsavedInput::modalOrSheet},
        {"a focused field with text", 0, [] { return new QLineEdit("half typed"); }, UnsavedInput::editingField},
        {"a focused empty field", 0, [] { return new QLineEdit(); }, std::nullopt},
        {"a focused editor with text", 0, [] { return new QPlainTextEdit("a draft"); }, UnsavedInput::editingField},
        {"a sheet over a field with text", 2, [] { return new QLineEdit("half typed"); }, UnsavedInput::modalOrSheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Built per case because the window's layout takes the widget over, and it goes with the
        // window at the end of the turn.
        QWidget* field = c.field ? c.field() : nullptr;
        if (field)
            layout->addWidget(field);
        window.show();
        if (field) {
            window.activateWindow();
            field->setFocus();
            // Focus may arrive later through the event loop, so the test waits up to 5 seconds for
            // it before reading.
            ASSERT_TRUE(test::spinUntil([&] { return window.focusWidget() == field; }, 5000));
        }
        // Declared after the window so that it is destroyed first; the window, its parent, would
        // otherwise delete it too.
        std::unique_ptr<QDialog> dialog;
        if (c.dialog) {
            dialog = std::make_unique<QDialog>(&window);
            dialog->setWindowModality(c.dialog == 1 ? Qt::ApplicationModal : Qt::WindowModal);
            dialog->show();
        }
        EXPECT_EQ(UnsavedWindowInput::read(), c.want);
        if (dialog)
            dialog->hide();
    }
}

} // namespace
} // namespace zorvik
