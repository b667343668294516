// Where a click can take the keyboard in the main window of the running
// application: only where the user then types. A row, a header, a banner's
// button or the list around them that took it would leave the keys typed
// next nowhere, under a terminal cursor that still looks focused (Tab
// aside, nothing gives them back); a menu closed after such a press would
// hand the keyboard back to it as well.
#include "InAppFixture.h"
#include "catalog/AppConfig.h"
#include "models/Layout.h"
#include "models/SessionGroups.h"
#include "models/SessionLifecycle.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalView.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::test {
namespace {

// Widgets that take typing: a terminal or a text field being edited.
bool types(const QWidget* w) {
    if (qobject_cast<const TerminalView*>(w))
        return true;
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// "QScrollArea sidebar > …": the widget's class and the names on its way
// up to the window.
std::string pathOf(const QWidget* w) {
    std::string out = w->metaObject()->className();
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            out += " in " + p->objectName().toStdString();
            break;
        }
    return out;
}

using ClickFocusInApp = InAppFixture;

// Every part of the main window, shown or waiting to show (two panes with
// their headers, a coloured group, the quick terminal, the resource bar,
// the banners and the find bar): none but a terminal or a text field takes
// the keyboard when clicked.
TEST_F(ClickFocusInApp, OnlyTerminalsAndTextFieldsTakeTheKeyboardOnAClick) {
    Session& a = *app.store().sessions()[0];
    Session& b = *app.storeParts().lifecycle().spawn();
    app.store().setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(a.id()), Layout::leaf(b.id())));
    app.store().focus(a.id());
    const std::string group = app.store().groups().create("Work", a.id());
    app.store().groups().setColor(group, "#0a84ff");
    app.config().setShowResourceBar(true);
    app.actions().toggleQuickTerminal();
    ASSERT_TRUE(shown());
    if (auto* view = qobject_cast<TerminalView*>(app.actions().terminalWidget(a)))
        view->showFind();
    drainMainQueue();

    std::vector<std::string> takers;
    for (QWidget* w : app.window().findChildren<QWidget*>())
        if (w->window() == &app.window() && (w->focusPolicy() & Qt::ClickFocus) && !types(w))
            takers.push_back(pathOf(w));
    EXPECT_TRUE(takers.empty()) << [&] {
        std::string all;
        for (const std::string& t : takers)
            all += "\n  " + t;
        return "a click takes the keyboard in:" + all;
    }();
}

} // namespace
} // namespace zorvik::test
