/*
 * Builds a push button as a child of its parent; a null name leaves the object name unset.
 */
#include "ui/kit/TextButtons.h"

#include <QPushButton>

namespace zorvik {

QPushButton* textButton(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    auto* b = new QPushButton(text, parent);
    if (name)
        b->setObjectName(name);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace zorvik
