#include "terminalview/SharedGlyphs.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zorvik {

namespace {

constexpr std::size_t kPageBytes = 1u << 20;

// The alpha of pixel `x` of a line: a coverage byte, or a premultiplied
// word's alpha.
int alphaAt(const uchar* line, int x, bool words) {
    return words ? qAlpha(reinterpret_cast<const QRgb*>(line)[x]) : line[x];
}

} // namespace

QRect inkedBox(const QImage& image) {
    const bool words = image.format() != QImage::Format_Alpha8;
    const int width = image.width(), height = image.height();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uchar* line = image.constScanLine(y);
        // Coverage bytes: the first and last inked from each end, the
        // pixels between them left unread.
        if (!words) {
            const uchar* end = line + width;
            const uchar* first = std::find_if(line, end, [](uchar a) { return a != 0; });
            if (first == end)
                continue;
            const uchar* last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first),
                                             [](uchar a) { return a != 0; }).base() - 1;
            left = std::min(left, int(first - line));
            right = std::max(right, int(last - line));
            top = std::min(top, y);
            bottom = y;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            if (alphaAt(line, x, words) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void GlyphFace::clear() {
    glyphs_.clear();
    pages_.clear();
    pageUsed_ = 0;
    bytes_ = 0;
}

std::uint8_t* GlyphFace::allocate(std::size_t size) {
    size = (size + 3) & ~std::size_t(3);
    if (pages_.empty() || pageUsed_ + size > kPageBytes) {
        const std::size_t pageBytes = std::max(kPageBytes, size);
        // Not cleared: keep() writes every byte it is given, and a page's
        // memory is then only touched, and counted as resident, as far as
        // glyphs have filled it.
        pages_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(pageBytes));
        bytes_ += pageBytes;
        pageUsed_ = 0;
        if (pageBytes > kPageBytes) {
            // A glyph larger than a page has a page of its own; the next one starts afresh.
            pageUsed_ = kPageBytes;
            return pages_.back().get();
        }
    }
    std::uint8_t* at = pages_.back().get() + pageUsed_;
    pageUsed_ += size;
    return at;
}

const AtlasGlyph& GlyphFace::keepBlank(quint32 glyph, bool colour) {
    AtlasGlyph blank;
    blank.colour = colour;
    return glyphs_.insert_or_assign(glyph, blank).first->second;
}

const AtlasGlyph& GlyphFace::keep(quint32 glyph, const QImage& image, QPoint origin, bool colour) {
    const QRect box = image.isNull() ? QRect() : inkedBox(image);
    if (box.isEmpty())
        return keepBlank(glyph, colour);
    AtlasGlyph out;
    out.colour = colour;
    out.ink = box.translated(origin);
    const int w = box.width(), h = box.height();
    const bool words = image.format() != QImage::Format_Alpha8;
    out.stride = colour ? w : (w + 3) & ~3;
    std::uint8_t* pixels = allocate(std::size_t(out.stride) * std::size_t(h) * (colour ? 4 : 1));
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(box.top() + y);
        if (colour) {
            std::memcpy(pixels + std::size_t(y) * std::size_t(w) * 4, line + std::size_t(box.left()) * 4,
                        std::size_t(w) * 4);
        } else {
            std::uint8_t* row = pixels + std::size_t(y) * std::size_t(out.stride);
            if (words) {
                for (int x = 0; x < w; ++x)
                    row[x] = std::uint8_t(alphaAt(line, box.left() + x, true));
            } else {
                std::memcpy(row, line + box.left(), std::size_t(w));
            }
            std::memset(row + w, 0, std::size_t(out.stride - w));
        }
    }
    out.pixels = pixels;
    return glyphs_.insert_or_assign(glyph, out).first->second;
}

std::shared_ptr<GlyphFace> SharedGlyphs::face(const QRawFont& raw, bool colour, int scale) {
    std::weak_ptr<GlyphFace>& slot = faces_[{FontComparisons::keyOf(raw, colour), scale}];
    if (std::shared_ptr<GlyphFace> held = slot.lock())
        return held;
    // Entries of faces nobody holds any longer go as new ones come.
    std::erase_if(faces_, [&](const auto& entry) { return entry.second.expired() && &entry.second != &slot; });
    auto made = std::make_shared<GlyphFace>();
    slot = made;
    return made;
}

std::size_t SharedGlyphs::facesHeld() const {
    return std::size_t(std::count_if(faces_.begin(), faces_.end(), [](const auto& e) { return !e.second.expired(); }));
}

std::size_t SharedGlyphs::bytesHeld() const {
    std::size_t bytes = 0;
    for (const auto& [key, weak] : faces_)
        if (const std::shared_ptr<GlyphFace> face = weak.lock())
            bytes += face->bytes();
    return bytes;
}

} // namespace zorvik
