#include "terminalview/BoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik {

namespace {

// Arms of U+2500–U+257F as four digits up, right, down, left: 0 none,
// 1 light, 2 heavy, 3 double. "...." marks characters drawn specially
// (dashed lines, arcs, diagonals).
constexpr std::array<const char*, 128> kArms = {
    "0101", "0202", "1010", "2020", "....", "....", "....", "....",  // 2500
    "....", "....", "....", "....", "0110", "0210", "0120", "0220",  // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200",  // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120",  // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021",  // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212",  // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202",  // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212",  // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212",  // 2540
    "1222", "2122", "2221", "2222", "....", "....", "....", "....",  // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",  // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",  // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",  // 2560
    "3101", "3303", "1313", "3131", "3333", "....", "....", "....",  // 2568
    "....", "....", "....", "....", "0001", "1000", "0100", "0010",  // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010",  // 2578
};

enum Arm { Up = 0, Right = 1, Down = 2, Left = 3 };

struct Box {
    QPainter& p;
    QRect cell;
    QColor color;
    int t;  // light line width

    int x() const { return cell.x(); }
    int y() const { return cell.y(); }
    int w() const { return cell.width(); }
    int h() const { return cell.height(); }
    int cx() const { return cell.x() + cell.width() / 2; }
    int cy() const { return cell.y() + cell.height() / 2; }

    void fill(int x0, int y0, int x1, int y1) const {
        if (x1 > x0 && y1 > y0) p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), color);
    }
    int thickness(int weight) const { return weight == 1 ? t : weight == 2 ? std::max(t + 1, 2 * t) : weight == 3 ? 3 * t : 0; }
};

void drawArms(const Box& b, const char* arms) {
    int wgt[4];
    for (int i = 0; i < 4; ++i) wgt[i] = arms[i] - '0';
    const int t = b.t;
    const int tv = std::max(b.thickness(wgt[Up]), b.thickness(wgt[Down]));      // vertical stroke
    const int th = std::max(b.thickness(wgt[Left]), b.thickness(wgt[Right]));   // horizontal stroke
    const int vs = b.cx() - tv / 2;  // left edge of the vertical stroke
    const int hs = b.cy() - th / 2;  // top edge of the horizontal stroke
    const bool up3 = wgt[Up] == 3, down3 = wgt[Down] == 3, left3 = wgt[Left] == 3, right3 = wgt[Right] == 3;
    const bool anyH3 = left3 || right3, anyV3 = up3 || down3;
    // Double lines: two light strokes t apart, [s, s+t) and [s+2t, s+3t).
    const int dsx = b.cx() - (3 * t) / 2;
    const int dsy = b.cy() - (3 * t) / 2;
    const int x0 = b.x(), x1 = b.x() + b.w(), y0 = b.y(), y1 = b.y() + b.h();

    // Horizontal arms.
    if (wgt[Left] == 1 || wgt[Left] == 2) {
        int th2 = b.thickness(wgt[Left]);
        int top = b.cy() - th2 / 2;
        // Against a double vertical: across both lines when the stroke goes
        // on or turns a corner; a tee stops at the nearer line.
        int end = anyV3 ? (wgt[Right] || !(up3 && down3) ? dsx + 3 * t : dsx + t) : (tv ? vs + tv : b.cx());
        b.fill(x0, top, end, top + th2);
    } else if (left3) {
        int endTop = up3 ? dsx + t : down3 ? dsx + 3 * t : (tv ? vs + tv : b.cx());
        int endBottom = down3 ? dsx + t : up3 ? dsx + 3 * t : (tv ? vs + tv : b.cx());
        b.fill(x0, dsy, endTop, dsy + t);
        b.fill(x0, dsy + 2 * t, endBottom, dsy + 3 * t);
    }
    if (wgt[Right] == 1 || wgt[Right] == 2) {
        int th2 = b.thickness(wgt[Right]);
        int top = b.cy() - th2 / 2;
        int start = anyV3 ? (wgt[Left] || !(up3 && down3) ? dsx : dsx + 2 * t) : (tv ? vs : b.cx());
        b.fill(start, top, x1, top + th2);
    } else if (right3) {
        int startTop = up3 ? dsx + 2 * t : down3 ? dsx : (tv ? vs : b.cx());
        int startBottom = down3 ? dsx + 2 * t : up3 ? dsx : (tv ? vs : b.cx());
        b.fill(startTop, dsy, x1, dsy + t);
        b.fill(startBottom, dsy + 2 * t, x1, dsy + 3 * t);
    }
    // Vertical arms.
    if (wgt[Up] == 1 || wgt[Up] == 2) {
        int tv2 = b.thickness(wgt[Up]);
        int left = b.cx() - tv2 / 2;
        int end = anyH3 ? (wgt[Down] || !(left3 && right3) ? dsy + 3 * t : dsy + t) : (th ? hs + th : b.cy());
        b.fill(left, y0, left + tv2, end);
    } else if (up3) {
        int endLeft = left3 ? dsy + t : right3 ? dsy + 3 * t : (th ? hs + th : b.cy());
        int endRight = right3 ? dsy + t : left3 ? dsy + 3 * t : (th ? hs + th : b.cy());
        b.fill(dsx, y0, dsx + t, endLeft);
        b.fill(dsx + 2 * t, y0, dsx + 3 * t, endRight);
    }
    if (wgt[Down] == 1 || wgt[Down] == 2) {
        int tv2 = b.thickness(wgt[Down]);
        int left = b.cx() - tv2 / 2;
        int start = anyH3 ? (wgt[Up] || !(left3 && right3) ? dsy : dsy + 2 * t) : (th ? hs : b.cy());
        b.fill(left, start, left + tv2, y1);
    } else if (down3) {
        int startLeft = left3 ? dsy + 2 * t : right3 ? dsy : (th ? hs : b.cy());
        int startRight = right3 ? dsy + 2 * t : left3 ? dsy : (th ? hs : b.cy());
        b.fill(dsx, startLeft, dsx + t, y1);
        b.fill(dsx + 2 * t, startRight, dsx + 3 * t, y1);
    }
}

void drawDashes(const Box& b, bool horizontal, bool heavy, int count) {
    const int th = b.thickness(heavy ? 2 : 1);
    const int length = horizontal ? b.w() : b.h();
    const int gap = std::max(1, length / (2 * count));
    for (int i = 0; i < count; ++i) {
        int from = i * length / count + gap / 2;
        int to = (i + 1) * length / count - (gap - gap / 2);
        if (horizontal) {
            int top = b.cy() - th / 2;
            b.fill(b.x() + from, top, b.x() + to, top + th);
        } else {
            int left = b.cx() - th / 2;
            b.fill(left, b.y() + from, left + th, b.y() + to);
        }
    }
}

void drawArc(const Box& b, char32_t cp) {
    // Centre line of a light stroke, matching the straight arms' placement.
    const qreal cx = b.cx() - b.t / 2 + b.t / 2.0;
    const qreal cy = b.cy() - b.t / 2 + b.t / 2.0;
    const qreal r = std::min(b.w(), b.h()) / 2.0;
    const qreal x0 = b.x(), x1 = b.x() + b.w(), y0 = b.y(), y1 = b.y() + b.h();
    QPainterPath path;
    switch (cp) {
    case 0x256D:  // down and right
        path.moveTo(x1, cy); path.lineTo(cx + r, cy); path.quadTo(cx, cy, cx, cy + r); path.lineTo(cx, y1);
        break;
    case 0x256E:  // down and left
        path.moveTo(x0, cy); path.lineTo(cx - r, cy); path.quadTo(cx, cy, cx, cy + r); path.lineTo(cx, y1);
        break;
    case 0x256F:  // up and left
        path.moveTo(x0, cy); path.lineTo(cx - r, cy); path.quadTo(cx, cy, cx, cy - r); path.lineTo(cx, y0);
        break;
    default:      // up and right
        path.moveTo(x1, cy); path.lineTo(cx + r, cy); path.quadTo(cx, cy, cx, cy - r); path.lineTo(cx, y0);
        break;
    }
    b.p.save();
    b.p.setRenderHint(QPainter::Antialiasing, true);
    b.p.setPen(QPen(b.color, b.t, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    b.p.setBrush(Qt::NoBrush);
    b.p.drawPath(path);
    b.p.restore();
}

void drawDiagonals(const Box& b, bool rising, bool falling) {
    b.p.save();
    b.p.setRenderHint(QPainter::Antialiasing, true);
    b.p.setClipRect(b.cell, Qt::IntersectClip);
    b.p.setPen(QPen(b.color, b.t, Qt::SolidLine, Qt::SquareCap));
    const QRectF r(b.cell);
    if (rising) b.p.drawLine(QPointF(r.left(), r.bottom() + 1), QPointF(r.right() + 1, r.top()));
    if (falling) b.p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right() + 1, r.bottom() + 1));
    b.p.restore();
}

void drawBlock(const Box& b, char32_t cp) {
    const int x0 = b.x(), y0 = b.y(), w = b.w(), h = b.h();
    const int x1 = x0 + w, y1 = y0 + h;
    auto eighthsH = [&](int k) { return int(std::lround(h * k / 8.0)); };
    auto eighthsW = [&](int k) { return int(std::lround(w * k / 8.0)); };
    const int mx = x0 + w / 2, my = y0 + h / 2;
    auto quad = [&](bool ul, bool ur, bool ll, bool lr) {
        if (ul) b.fill(x0, y0, mx, my);
        if (ur) b.fill(mx, y0, x1, my);
        if (ll) b.fill(x0, my, mx, y1);
        if (lr) b.fill(mx, my, x1, y1);
    };
    if (cp == 0x2580) { b.fill(x0, y0, x1, my); return; }
    if (cp >= 0x2581 && cp <= 0x2588) { b.fill(x0, y1 - eighthsH(int(cp - 0x2580)), x1, y1); return; }
    if (cp >= 0x2589 && cp <= 0x258F) { b.fill(x0, y0, x0 + eighthsW(int(0x2590 - cp)), y1); return; }
    switch (cp) {
    case 0x2590: b.fill(mx, y0, x1, y1); return;
    case 0x2591:
    case 0x2592:
    case 0x2593: {
        QColor c = b.color;
        c.setAlphaF(float(cp - 0x2590) * 0.25f);
        b.p.fillRect(b.cell, c);
        return;
    }
    case 0x2594: b.fill(x0, y0, x1, y0 + eighthsH(1)); return;
    case 0x2595: b.fill(x1 - eighthsW(1), y0, x1, y1); return;
    case 0x2596: quad(false, false, true, false); return;
    case 0x2597: quad(false, false, false, true); return;
    case 0x2598: quad(true, false, false, false); return;
    case 0x2599: quad(true, false, true, true); return;
    case 0x259A: quad(true, false, false, true); return;
    case 0x259B: quad(true, true, true, false); return;
    case 0x259C: quad(true, true, false, true); return;
    case 0x259D: quad(false, true, false, false); return;
    case 0x259E: quad(false, true, true, false); return;
    case 0x259F: quad(false, true, true, true); return;
    default: return;
    }
}

} // namespace

void drawBoxCharacter(QPainter& painter, const QRect& cell, char32_t cp, const QColor& color, int lineWidth) {
    const Box b{painter, cell, color, std::max(1, lineWidth)};
    if (cp >= 0x2580) {
        drawBlock(b, cp);
        return;
    }
    // The dashed lines come in runs of four (light and heavy horizontal,
    // then light and heavy vertical): triple and quadruple dashes from
    // U+2504, double dashes from U+254C.
    const bool tripleOrQuadruple = cp >= 0x2504 && cp <= 0x250B;
    if (tripleOrQuadruple || (cp >= 0x254C && cp <= 0x254F)) {
        const unsigned i = unsigned(cp - (tripleOrQuadruple ? 0x2504 : 0x254C));
        drawDashes(b, (i & 2) == 0, (i & 1) != 0, tripleOrQuadruple ? (i < 4 ? 3 : 4) : 2);
        return;
    }
    switch (cp) {
    case 0x256D: case 0x256E: case 0x256F: case 0x2570: drawArc(b, cp); return;
    case 0x2571: drawDiagonals(b, true, false); return;
    case 0x2572: drawDiagonals(b, false, true); return;
    case 0x2573: drawDiagonals(b, true, true); return;
    default: break;
    }
    const char* arms = kArms[size_t(cp - 0x2500)];
    if (arms[0] != '.') drawArms(b, arms);
}

} // namespace zorvik
