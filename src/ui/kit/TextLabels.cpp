/*
 * Builds labels in two layers: centredLabel takes what plainLabel makes and changes only its
 * alignment.
 */
#include "ui/kit/TextLabels.h"

#include <QLabel>

namespace zorvik {

QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(name);
    l->setFont(font);
    // QLabel's default format guesses, and would render text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* centredLabel(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    QLabel* l = plainLabel(parent, text, font, name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

} // namespace zorvik
