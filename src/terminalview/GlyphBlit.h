#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>

namespace zorvik {

// Pixel loops that put glyphs onto rows of 32-bit pixels (Qt's RGB32 or
// premultiplied ARGB32), with the same arithmetic as Qt's raster painting,
// so a glyph blitted here looks exactly as one Qt draws. Strides count
// pixels for 32-bit rows and bytes for coverage rows.

// Fills `count` pixels with `color`.
void fillPixels(QRgb* dst, int count, QRgb color);

// Blends a `width` x `height` coverage mask in the opaque `color` onto `dst`.
void blendCoverage(QRgb* dst, std::ptrdiff_t dstStride, const std::uint8_t* mask, std::ptrdiff_t maskStride, int width,
                   int height, QRgb color);

// Draws a premultiplied image over `dst` (source over).
void blendPremultiplied(QRgb* dst, std::ptrdiff_t dstStride, const QRgb* src, std::ptrdiff_t srcStride, int width,
                        int height);

} // namespace zorvik
