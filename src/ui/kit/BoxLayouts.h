#pragma once

#include <QMargins>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace zorvik {

// A column or a row of widgets laid out on `owner` (none: one to nest in
// another layout), with `margins` around it and `spacing` between its
// items. Main thread only; the owner, or the layout it is nested in,
// owns it.
QVBoxLayout* columnLayout(QWidget* owner, QMargins margins, int spacing);
QHBoxLayout* rowLayout(QWidget* owner, QMargins margins, int spacing);

// Empties `layout` at once: its widgets leave the tree (hidden and
// unparented, so nothing finds them again) and are freed on a later turn,
// since one of them may be the button whose click led here.
void emptyLayoutLater(QLayout* layout);

} // namespace zorvik
