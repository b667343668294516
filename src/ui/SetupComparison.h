#pragma once

#include "catalog/Theme.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace zorvik {

// The set-up prompt's before-and-after picture: two mock sidebar cards, a
// silent row and a reporting one, with an arrow between them.
class SetupComparison final : public QWidget {
    Q_OBJECT
public:
    // One mock card: a caption above it, then a dot with the session's
    // name, a detail line and, when given, a row of small chips.
    struct MockRow {
        QString title;
        QColor dot;
        QString name;
        QString detail;
        QColor detailColor;
        QStringList chips;
    };

    static constexpr int cardWidth = 150;
    static constexpr int cardHeight = 78;

    explicit SetupComparison(QWidget* parent = nullptr);
    void setTheme(const Theme& theme);
    const MockRow& before() const { return before_; }
    const MockRow& after() const { return after_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintCard(QPainter& p, const MockRow& row, QPointF topLeft) const;
    int captionHeight() const;

    Theme theme_;
    MockRow before_;
    MockRow after_;
};

} // namespace zorvik
