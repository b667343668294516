#pragma once

#include <QLayout>

#include <vector>

namespace zorvik {

// Buttons left to right with a fixed gap, starting a new line when the
// next one does not fit the width; each keeps its own size. Main thread.
class ButtonFlowLayout final : public QLayout {
public:
    explicit ButtonFlowLayout(QWidget* parent, int spacing);
    ~ButtonFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
    int gap_;
};

} // namespace zorvik
