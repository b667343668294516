#pragma once

#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace zorvik {

// A push button titled `text` in `font` that shows the pointing hand over
// it, named `name` for style sheets and tests when one is given: the
// banners' and sheets' buttons. Main thread only; `parent` owns it.
QPushButton* textButton(QWidget* parent, const QString& text, const QFont& font, const char* name = nullptr);

} // namespace zorvik
