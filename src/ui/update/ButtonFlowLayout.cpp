/*
 * Places items left to right at their size hints, wrapping as the width runs out. The same pass,
 * arrange, does both the real placement and the dry run behind heightForWidth, so the height asked
 * for matches the lines laid out.
 */
#include "ui/update/ButtonFlowLayout.h"

#include <QWidget>

namespace zorvik {

ButtonFlowLayout::ButtonFlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Frees the layout items only; the widgets belong to their parent.
ButtonFlowLayout::~ButtonFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ButtonFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* ButtonFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* ButtonFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

void ButtonFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize ButtonFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->sizeHint());
    return size;
}

int ButtonFlowLayout::arrange(const QRect& rect, bool place) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1. With width 100 and gap 6, a 40-wide item after
        // a 60-wide one starts at 66 and would end at 106, so it wraps. The first test keeps an
        // overwide item from leaving an empty line before it.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + gap_;
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap_;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace zorvik
