#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace zorvik::SettingsWidgets {

// A title as a label or button shows it: "&" stands for itself, never for
// a mnemonic.
QString literal(QString title);
// A label that wraps its text, cheap to lay out again and again.
QLabel* wrapping(const QString& text, QWidget* parent = nullptr);
// The small secondary-coloured text under controls and sections; wraps.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// An explanatory text in the caption look whose inline markup is drawn:
// a word between backticks in code style, one between asterisks in italics.
QLabel* richCaption(const QString& text, QWidget* parent = nullptr);
// That markup as rich text, everything else escaped.
QString markupToHtml(const QString& text);
// A value in the caption size, monospaced and secondary (versions, ids).
QLabel* monoValue(const QString& text, QWidget* parent = nullptr);
// A row of a title on the left and `control` beside it; the title is the
// control's buddy, so its mnemonic and screen readers find it. The title
// stands beside the control's first line (its focus proxy, when it has
// one), whatever shows under it.
QWidget* labelled(const QString& title, QWidget* control, QWidget* parent = nullptr);
// A symbol of the icon set drawn in the secondary colour on a label or
// button; `recolorSymbols` draws every such symbol under `root` again after
// the palette changed (light and dark looks).
void setSecondarySymbol(QWidget* target, const char* name, int size);
void recolorSymbols(QWidget* root);
// The row's title label, when the row was made by `labelled`.
QLabel* titleOf(QWidget* row);

} // namespace zorvik::SettingsWidgets
