#pragma once

#include "catalog/RowToken.h"

#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace zorvik {

class RowLayout;
class RowLayoutEditorState;

// The row-layout editor's context menus, buttons and tooltips as data: each
// item with its text, whether it is enabled and what it does. The menus are
// built from these lists, and tests read them as tables. Every action edits
// through the editor state, which writes the layout at once.
namespace RowLayoutCommands {

struct Item {
    QString text; // empty: a divider
    bool enabled = false;
    std::function<void()> run;
};

// "Move to Line N" for every line; for a part on a line then a divider,
// "Move Left", "Move Right", a divider and "Hide".
std::vector<Item> handleMenu(RowLayoutEditorState& state, RowToken token);
// "Move Line Up", "Move Line Down", a divider, "Remove Line".
std::vector<Item> lineMenu(RowLayoutEditorState& state, int line);
// A QMenu holding `items`, owned by the caller.
QMenu* menu(const std::vector<Item>& items, QWidget* parent);

QString addLineTooltip(const RowLayout& layout);
// The part's explanation, a blank line, and how it can be moved.
QString handleTooltip(RowToken token);
QString laneLabelTooltip(bool hidden);
inline const char* const removeLineTooltip = "Remove this line";

} // namespace RowLayoutCommands
} // namespace zorvik
