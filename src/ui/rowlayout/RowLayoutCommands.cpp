/*
 * Builds the row-layout editor's menus as lists of items, turns such a list into a QMenu and words
 * the tooltips. Enabled flags and positions are worked out when a list is built, while its actions
 * run later with those captured values, so a list fits only the layout it was built from. The
 * actions hold the editor state by reference, so the state must outlive them and any menu made
 * from them.
 */
#include "ui/rowlayout/RowLayoutCommands.h"
#include "platform/QtText.h"

#include "catalog/RowLayout.h"
#include "ui/rowlayout/RowLayoutEditorState.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <climits>

namespace zorvik::RowLayoutCommands {
namespace {

using Slot = RowLayout::Slot;

// A part's first position in its line, 0 when it is not there.
int position(const RowLayout::Line& line, RowToken token) {
    const auto it = std::find(line.begin(), line.end(), token);
    return it == line.end() ? 0 : static_cast<int>(it - line.begin());
}

} // namespace

std::vector<Item> handleMenu(RowLayoutEditorState& state, RowToken token) {
    const RowLayout& layout = state.layout();
    const Slot slot = layout.slot(token);
    std::vector<Item> items;
    // The part's own line is listed too, but disabled. INT_MAX stands for the end of the line,
    // which saves counting the target's parts.
    for (int i = 0; i < static_cast<int>(layout.lines().size()); ++i)
        items.push_back({QString("Move to Line %1").arg(i + 1), !(slot == Slot::line(i)),
                         [&state, token, i] { state.move(token, Slot::line(i), INT_MAX); }});
    // Must come before the lookup below: a hidden part has no line to index.
    if (slot.isHidden())
        return items;
    const RowLayout::Line& line = layout.lines()[static_cast<size_t>(slot.index)];
    const int at = position(line, token);
    const int count = static_cast<int>(line.size());
    items.push_back({});
    items.push_back({"Move Left", at > 0, [&state, token, slot, at] { state.move(token, slot, at - 1); }});
    // Positions count the line's other parts, as for a drop. In A B C, moving B right passes 2,
    // the place after A and C; moving it left passes 0.
    items.push_back({"Move Right", at < count - 1, [&state, token, slot, at] { state.move(token, slot, at + 1); }});
    items.push_back({});
    items.push_back({"Hide", token != RowToken::title,
                     [&state, token] { state.move(token, Slot::hidden(), INT_MAX); }});
    return items;
}

std::vector<Item> lineMenu(RowLayoutEditorState& state, int line) {
    const RowLayout& layout = state.layout();
    const int lines = static_cast<int>(layout.lines().size());
    // With a single line, both moves are disabled, as 0 > 0 and 0 < 0 fail. Removal uses the same
    // rule that removeLine() checks.
    return {
        {"Move Line Up", line > 0, [&state, line] { state.moveLine(line, line - 1); }},
        {"Move Line Down", line < lines - 1, [&state, line] { state.moveLine(line, line + 1); }},
        {},
        {"Remove Line", RowLayoutEditorState::canRemoveLine(layout, line), [&state, line] { state.removeLine(line); }},
    };
}

QMenu* menu(const std::vector<Item>& items, QWidget* parent) {
    auto* m = new QMenu(parent);
    for (const Item& item : items) {
        // A divider has no action to run, so it must not reach the connection below.
        if (item.text.isEmpty()) {
            m->addSeparator();
            continue;
        }
        QAction* a = m->addAction(item.text);
        a->setEnabled(item.enabled);
        // The connection keeps its own copy of the function, so `items` may go once the menu is
        // built; with `m` as context it ends with the menu.
        QObject::connect(a, &QAction::triggered, m, item.run);
    }
    return m;
}

QString addLineTooltip(const RowLayout& layout) {
    if (!RowLayoutEditorState::canAddLine(layout))
        return QString("A row has at most %1 lines.").arg(RowLayout::maxLines);
    return "A new line takes no space until a part is on it.";
}

QString handleTooltip(RowToken token) {
    return qs(explanation(token)) + "\n\n" +
           (token == RowToken::title ? "Drag to another line. The title can't be hidden."
                                     : "Drag to another line, or onto Hidden to leave it out.");
}

QString laneLabelTooltip(bool hidden) {
    return hidden ? "Parts here are left out of the row." : "Drag to move this line, with everything on it.";
}

} // namespace zorvik::RowLayoutCommands
