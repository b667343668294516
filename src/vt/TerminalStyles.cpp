// The style table when it is full: reclaiming the styles nothing uses any
// more, and the stand-in for a new style while every entry is in use.
#include <bit>

#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

// Input after which a table found full is looked at again even though no
// line left the scrollback: the screen may have been drawn over meanwhile.
// A look costs about a step per entry and per screen cell, so waiting this
// long keeps it under a step per byte read.
constexpr uint64_t kStyleRecheckBytes = 1u << 16;

Rgb rgbOf(ColorCode c, const Palette& palette, bool foreground) {
    if (isDirectColor(c)) return Rgb{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    if (c >= 0 && c < 256) return palette.colors[size_t(c)];
    return foreground ? palette.foreground : palette.background;
}

int64_t colorDistance(ColorCode a, ColorCode b, const Palette& palette, bool foreground) {
    if (a == b) return 0;
    const Rgb x = rgbOf(a, palette, foreground), y = rgbOf(b, palette, foreground);
    const int64_t dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
    return dr * dr + dg * dg + db * db + 1;
}

}  // namespace

uint16_t Terminal::internStyleMissed(const Style& s) {
    if (styleReclaimDue() && reclaimStyles() > 0)
        if (auto id = styles_.intern(s)) {
            styleCache_[StyleHash{}(s) & (kStyleCacheSize - 1)] = StyleCacheEntry{s, uint16_t(*id), true};
            return uint16_t(*id);
        }
    // Every entry is in use by some cell (on a screen or in the scrollback),
    // a pen or a caller's held id, so the new style cannot be stored: its
    // text takes the nearest style the table holds, which changes the least
    // of what it looks like. It is not cached, so the style gets its own
    // entry as soon as one is free.
    return nearestStyle(s);
}

bool Terminal::styleReclaimDue() const {
    if (!styleTableFull_) return true;
    const Grid& g = normal_.grid;
    return g.droppedLines() != fullAtDropped_ || g.reshapes() != fullAtReshapes_ ||
           fedBytes_ - fullAtFed_ >= kStyleRecheckBytes;
}

uint32_t Terminal::reclaimStyles() {
    std::vector<bool> used(styles_.slotCount(), false);
    scrollbackStyles_.mark(normal_.grid, used);
    std::vector<Cell> scratch;
    auto mark = [&](uint16_t id) {
        if (id < used.size()) used[id] = true;
    };
    for (const Buffer* b : {&normal_, &alt_}) {
        // The normal buffer's scrollback is marked above; the alternate one has none.
        const int from = b == &normal_ ? b->grid.screenTop() : 0;
        for (int i = from; i < b->grid.lineCount(); ++i)
            ScrollbackStyles::forEachStyle(b->grid.line(i), scratch, mark);
    }
    mark(attrId_);
    if (eraseStyleValid_) mark(eraseStyleId_);
    for (uint16_t id : heldStyles_) mark(id);
    // The saved cursors keep their pens as styles, interned again when restored.
    const uint32_t freed = styles_.sweep(used);
    ++styleSweeps_;
    styleTableFull_ = freed == 0;
    if (styleTableFull_) {
        fullAtDropped_ = normal_.grid.droppedLines();
        fullAtReshapes_ = normal_.grid.reshapes();
        fullAtFed_ = fedBytes_;
    } else {
        for (auto& e : styleCache_) e.valid = false;
    }
    return freed;
}

uint16_t Terminal::nearestStyle(const Style& s) const {
    // Among the styles used last (the cache) and the pen: for a gradient or a
    // palette of shades these are the neighbours of the new one. Every flag
    // and underline that differs outweighs any colour difference.
    constexpr int64_t kShapeWeight = int64_t(1) << 24;
    auto cost = [&](const Style& c) {
        int64_t d = kShapeWeight * (std::popcount(unsigned(c.flags ^ s.flags)) + (c.underline != s.underline));
        d += colorDistance(c.fg, s.fg, palette_, true) + colorDistance(c.bg, s.bg, palette_, false);
        if (c.underlineColor != s.underlineColor)
            d += c.hasUnderlineColor() && s.hasUnderlineColor()
                     ? colorDistance(c.underlineColor, s.underlineColor, palette_, true)
                     : 3 * 256 * 256;
        return d;
    };
    uint16_t best = 0;
    int64_t bestCost = cost(Style::plain());
    auto consider = [&](uint16_t id) {
        if (id == 0 || !styles_.contains(id)) return;
        const int64_t c = cost(styles_.at(id));
        if (c < bestCost) best = id, bestCost = c;
    };
    consider(attrId_);
    for (const StyleCacheEntry& e : styleCache_)
        if (e.valid) consider(e.id);
    return best;
}

}  // namespace zorvik::vt
