/*
 * Draws a filled rounded rectangle into an 8-bit alpha mask, blurs that mask as floats and tints
 * it into a premultiplied image. The work is done in device pixels; the ratio is set on the result
 * last, so that it draws at its logical size. The blur is three rounds of a horizontal and then a
 * vertical box pass, all on one shared buffer.
 */
#include "ui/kit/SoftShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik::SoftShadow {
namespace {

// One pass of a running-sum box blur over the alpha of every row or
// column; three passes approach a Gaussian.
void boxPass(std::vector<float>& a, int w, int h, int r, bool horizontal) {
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    std::vector<float> line(static_cast<size_t>(len));
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            return horizontal ? a[static_cast<size_t>(l * w + i)] : a[static_cast<size_t>(i * w + l)];
        };
        // The line is copied first, because results overwrite the buffer while the running sum
        // still needs the old values.
        for (int i = 0; i < len; ++i)
            line[static_cast<size_t>(i)] = at(i);
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? line[static_cast<size_t>(i)] : 0.0f;
        for (int i = 0; i < len; ++i) {
            at(i) = sum * scale;
            // Slides the window one cell: with r = 2 and i = 5 the sum covers 3 to 7, so sample 3
            // leaves and sample 8 enters. Cells outside the line count as zero.
            const int out = i - r, in = i + r + 1;
            if (out >= 0)
                sum -= line[static_cast<size_t>(out)];
            if (in < len)
                sum += line[static_cast<size_t>(in)];
        }
    }
}

} // namespace

QImage of(QSizeF size, double cornerRadius, double blur, const QColor& colour, double dpr) {
    const int margin = static_cast<int>(std::ceil(blur * dpr));
    const int w = static_cast<int>(std::ceil(size.width() * dpr)) + 2 * margin;
    const int h = static_cast<int>(std::ceil(size.height() * dpr)) + 2 * margin;
    if (w <= 0 || h <= 0)
        return {};
    QImage shape(w, h, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, size.width() * dpr, size.height() * dpr), cornerRadius * dpr,
                            cornerRadius * dpr);
        p.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y * w + x)] = line[x] / 255.0f;
    }
    // Three passes spread the edge by 3 * r pixels, about the margin: a blur of 12 at ratio 2
    // gives a margin of 24 and r = 8.
    const int r = std::max(1, static_cast<int>(std::lround(blur * dpr / 3)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha, w, h, r, true);
        boxPass(alpha, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const double a0 = colour.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The clamp absorbs the small rounding drift a float running sum can leave.
            const double a = std::clamp(alpha[static_cast<size_t>(y * w + x)] * a0, 0.0, 1.0);
            line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), static_cast<int>(a * 255 + 0.5)));
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace zorvik::SoftShadow
