/*
 * Builds box layouts with margins and spacing set in one call, and clears a layout of its items
 * and widgets.
 */
#include "ui/kit/BoxLayouts.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QVBoxLayout>
#include <QWidget>

namespace zorvik {
namespace {

template <class Box>
Box* boxLayout(QWidget* owner, QMargins margins, int spacing) {
    // Without an owner the layout has no parent yet and can be nested in another.
    auto* box = owner ? new Box(owner) : new Box;
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

} // namespace

QVBoxLayout* columnLayout(QWidget* owner, QMargins margins, int spacing) {
    return boxLayout<QVBoxLayout>(owner, margins, spacing);
}

QHBoxLayout* rowLayout(QWidget* owner, QMargins margins, int spacing) {
    return boxLayout<QHBoxLayout>(owner, margins, spacing);
}

void emptyLayoutLater(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from view at once but deleted on a later turn, so a widget's own handler may
            // cause the clearing.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace zorvik
