/*
 * Stacks the entries from top to bottom and animates those whose top edge changes. Each
 * setGeometry() pass first works out every shown entry's final rectangle, stores these in places_,
 * and then moves each widget there directly or through its own animation in slides_. Other code
 * can therefore ask placeOf() for the final place while the widget is still on its way. Items that
 * report themselves empty, such as hidden widgets, take neither height nor gap.
 */
#include "ui/sidebar/SidebarListLayout.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvik {

SidebarListLayout::SidebarListLayout(QWidget* parent) : QLayout(parent) {}

// A layout owns its items but not the widgets in them, which belong to their parent. takeAt()
// returns null once the list is empty, which ends the loop.
SidebarListLayout::~SidebarListLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void SidebarListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

// Qt walks a layout by counting up until it gets null, so an index out of range must not assert.
QLayoutItem* SidebarListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* SidebarListLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int SidebarListLayout::entryHeight(QLayoutItem* item, int width) const {
    if (item->hasHeightForWidth())
        return item->heightForWidth(width);
    return item->sizeHint().height();
}

int SidebarListLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    int h = m.top() + m.bottom();
    int shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        h += entryHeight(item, inner);
        ++shown;
    }
    // Gaps lie between shown entries only: three entries of 30 with margins of 8 and a spacing of
    // 2 need 16 + 90 + 4 = 110. The max keeps an empty list from subtracting a gap.
    return h + std::max(0, shown - 1) * spacing();
}

int SidebarListLayout::widest(QSize (QLayoutItem::*size)() const) const {
    const QMargins m = contentsMargins();
    int w = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            w = std::max(w, (item->*size)().width());
    return w + m.left() + m.right();
}

QSize SidebarListLayout::sizeHint() const {
    const int w = widest(&QLayoutItem::sizeHint);
    return {w, heightForWidth(w)};
}

QSize SidebarListLayout::minimumSize() const { return {widest(&QLayoutItem::minimumSize), 0}; }

bool SidebarListLayout::sliding() const {
    return std::any_of(slides_.begin(), slides_.end(), [](const auto& entry) {
        return entry.second && entry.second->state() == QAbstractAnimation::Running;
    });
}

// A widget without a place gives a null rectangle, which callers test for.
QRect SidebarListLayout::placeOf(const QWidget* widget) const {
    auto it = places_.find(widget);
    return it == places_.end() ? QRect() : it->second;
}

void SidebarListLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    int y = inner.top();
    std::vector<std::pair<QWidget*, QRect>> targets;
    std::map<const QWidget*, QRect> places;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QRect target(inner.left(), y, inner.width(), entryHeight(item, inner.width()));
        y += target.height() + spacing();
        if (QWidget* w = item->widget()) {
            targets.emplace_back(w, target);
            places[w] = target;
        } else {
            item->setGeometry(target);
        }
    }
    // Entries that left stop sliding.
    for (auto it = slides_.begin(); it != slides_.end();) {
        if (places.count(it->first)) {
            ++it;
            continue;
        }
        // Should the animation tick once more before it is deleted, its handler finds no place for
        // the widget and does nothing.
        if (it->second)
            it->second->deleteLater();
        it = slides_.erase(it);
    }
    // The new places go in before any animation starts, because the tick handler reads places_,
    // and starting an animation can already report a value.
    const std::map<const QWidget*, QRect> before = std::exchange(places_, std::move(places));

    for (auto& [w, target] : targets) {
        auto known = before.find(w);
        auto slide = slides_.find(w);
        const bool running =
            slide != slides_.end() && slide->second && slide->second->state() == QAbstractAnimation::Running;
        // A repeated pass with the same target leaves a running slide alone; restarting it each
        // time would keep the entry from arriving on schedule.
        if (known != before.end() && known->second == target && (running || w->geometry() == target))
            continue; // already there or on its way
        if (running)
            slide->second->stop();
        // A slide that was interrupted goes on from where the widget stands now, not from its old
        // target.
        const QRect from = w->geometry();
        // An entry without an earlier place, or one whose top stays the same, has nothing to glide
        // from.
        if (slideMs_ <= 0 || known == before.end() || from.top() == target.top()) {
            w->setGeometry(target);
            continue;
        }
        // The entry takes its new size at once and glides vertically.
        QPointer<QVariantAnimation>& anim = slides_[w];
        if (!anim) {
            anim = new QVariantAnimation(this);
            anim->setEasingCurve(QEasingCurve::InOutQuad);
            // Only the top edge comes from the animation; left, width and height are read from the
            // latest place. The guarded pointer covers a widget deleted during its slide.
            connect(anim, &QVariantAnimation::valueChanged, this, [this, widget = QPointer<QWidget>(w)](const QVariant& v) {
                if (!widget)
                    return;
                auto place = places_.find(widget.data());
                if (place == places_.end())
                    return;
                widget->setGeometry(QRect(place->second.left(), v.toInt(), place->second.width(), place->second.height()));
                emit slid();
            });
        }
        anim->setDuration(slideMs_);
        anim->setStartValue(from.top());
        anim->setEndValue(target.top());
        // For a move from top 8 to top 40, the widget gets its new width and height at 8 and then
        // slides down to 40.
        w->setGeometry(QRect(target.left(), from.top(), target.width(), target.height()));
        anim->start();
    }
    emit placed();
}

} // namespace zorvik
