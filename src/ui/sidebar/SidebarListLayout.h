#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>

class QVariantAnimation;

namespace zorvik {

// The sidebar list's column of entries: full width, stacked from the top
// with a fixed gap, each as tall as it wants for the width. While sliding
// is on, an entry that already stood somewhere glides to its new place
// instead of jumping, so rows make way for a dragged one; entries that
// are new simply appear.
class SidebarListLayout final : public QLayout {
    Q_OBJECT
public:
    explicit SidebarListLayout(QWidget* parent = nullptr);
    ~SidebarListLayout() override;

    // Milliseconds a moved entry takes to reach its place; 0 = at once.
    void setSlideDuration(int ms) { slideMs_ = ms; }
    int slideDuration() const { return slideMs_; }
    bool sliding() const;

    // Where the entry stands once it has arrived (its current geometry may
    // still be on the way there).
    QRect placeOf(const QWidget* widget) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

signals:
    // The places changed (after a layout pass); current geometries may
    // still be sliding.
    void placed();
    // A sliding entry moved a step.
    void slid();

private:
    int entryHeight(QLayoutItem* item, int width) const;
    // The widest shown entry by `size` (its size hint or its minimum),
    // margins included.
    int widest(QSize (QLayoutItem::*size)() const) const;

    QList<QLayoutItem*> items_;
    std::map<const QWidget*, QRect> places_;
    std::map<const QWidget*, QPointer<QVariantAnimation>> slides_;
    int slideMs_ = 0;
};

} // namespace zorvik
