#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace zorvik {

// A label that shows `text` as written (plain text, never markup) in
// `font`, named `name` for style sheets and tests when one is given.
// Main thread only; `parent` owns it.
QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);
// The same, its lines centred and hung from the top: the sheets' titles
// and texts.
QLabel* centredLabel(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);

} // namespace zorvik
