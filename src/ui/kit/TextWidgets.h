#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace zorvik {

// The interface's font at `size` logical pixels (the interface's sizes are
// points): the application's font, or the system's fixed-width one.
QFont interfaceFont(double size, QFont::Weight weight, bool monospaced = false);

// The texts and text buttons of the sheets and banners: each shows its
// `text` in `font` and is named `name` for style sheets and tests when one
// is given. Main thread only; `parent` owns what is made.

// A label that shows its text as written (plain text, never markup).
QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);
// The same, its lines centred and hung from the top: the sheets' titles
// and texts.
QLabel* centredLabel(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);
// A push button that shows the pointing hand over it.
QPushButton* textButton(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);

} // namespace zorvik
