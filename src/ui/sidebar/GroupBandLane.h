#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string>

class QPainter;

namespace zorvik {

// The faint tint behind each row of a coloured group. The pieces of
// consecutive rows reach 1 point into the gap between them and meet, so a
// group reads as one band with rounded ends.
struct GroupBand {
    static constexpr double radius = 8;
    static constexpr double reach = 1;
    static constexpr double opacity = 0.08;

    std::string hex;
    bool first = false;
    bool last = false;

    // The piece for a row at `row`: rounded on top when first, at the
    // bottom when last, reaching into the gaps otherwise.
    QPainterPath shape(const QRectF& row) const;
    void paint(QPainter& p, const QRectF& row) const;
};

// The coloured strip at the leading edge of each row of a coloured group,
// joined and rounded like the band, wider for the focused session. `focus`
// runs from 0 (unfocused) to 1 (focused) while the focus animates.
struct GroupLane {
    static constexpr double idleWidth = 3;
    static constexpr double activeWidth = 6;

    std::string hex;
    bool first = false;
    bool last = false;
    std::optional<std::string> sessionColour; // the session's own, outranks the group's
    double focus = 0;

    QColor colour() const;
    double width() const;
    double trailingRadius() const;
    void paint(QPainter& p, const QRectF& row) const;
};

} // namespace zorvik
