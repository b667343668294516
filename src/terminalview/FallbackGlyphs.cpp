#include "terminalview/FallbackGlyphs.h"

#include "terminalview/InstalledCoverage.h"
#include "vt/Unicode.h"

#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

// Drops the entries used longest ago until the map takes at most three
// quarters of `budget` bytes; entries used in or after frame `keepFrom`
// always stay. Returns the bytes dropped.
template <typename Map, typename Stamp, typename Cost>
std::size_t dropOldestBeyond(Map& map, std::size_t bytes, std::size_t budget, std::uint64_t keepFrom, Stamp stampOf,
                             Cost costOf) {
    if (bytes <= budget)
        return 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> byAge;
    byAge.reserve(map.size());
    for (const auto& [key, value] : map)
        byAge.emplace_back(stampOf(value), costOf(key, value));
    std::sort(byAge.begin(), byAge.end());
    const std::size_t toFree = bytes - budget * 3 / 4;
    std::size_t freed = 0;
    std::uint64_t cutoff = 0;
    for (const auto& [stamp, cost] : byAge) {
        if (freed >= toFree || stamp >= keepFrom)
            break;
        freed += cost;
        cutoff = stamp;
    }
    std::size_t dropped = 0;
    for (auto it = map.begin(); it != map.end();) {
        if (stampOf(it->second) <= cutoff) {
            dropped += costOf(it->first, it->second);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

// What a shaped text's entry takes: its node, key (twice), runs and glyphs.
std::size_t shapedCost(const std::string& key, const std::unique_ptr<ShapedText>& text) {
    std::size_t bytes = sizeof(ShapedText) + 64 + 2 * key.capacity();
    for (const ShapedText::Run& r : text->runs)
        bytes += sizeof(ShapedText::Run) + 64 + std::size_t(r.glyphs.size()) * (sizeof(quint32) + sizeof(QPointF));
    return bytes;
}

// Whether Qt's text layout would draw `cp` as its missing-glyph box because
// no installed font has it. Only characters the shaping treats as plain
// glyphs: marks, format and control characters, separators and unassigned
// code points are left to the layout, which may draw them otherwise.
bool drawnAsMissing(char32_t cp) {
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return !anyInstalledFontHas(cp);
    }
}

} // namespace

FallbackGlyphs::FallbackGlyphs(const TerminalFont& font, std::size_t shapedBudget, std::size_t pixmapBudget)
    : font_(font), shapedBudget_(shapedBudget), pixmapBudget_(pixmapBudget) {
    for (int v = 0; v < 4; ++v) {
        fonts_.push_back(font.rawFont(TerminalFont::Variant(v)));
        colourFonts_.push_back(false);
    }
}

void FallbackGlyphs::trim() {
    ++frame_;
    // What the latest frame drew stays, whatever the bounds say.
    const std::uint64_t keepFrom = frame_ - 1;
    if (shapedBytes_ > shapedBudget_) {
        while (shapedBytes_ > shapedBudget_ * 3 / 4 && !recency_.empty() && recency_.back()->lastUsed < keepFrom) {
            const ShapedText* oldest = recency_.back();
            recency_.pop_back();
            if (oldest->scalarKey != 0)
                scalars_.erase(oldest->scalarKey);
            const auto it = shaped_.find(oldest->key);
            shapedBytes_ -= shapedCost(it->first, it->second);
            shaped_.erase(it);
        }
    }
    pixmapBytes_ -= dropOldestBeyond(
        pixmaps_, pixmapBytes_, pixmapBudget_, keepFrom, [](const PixmapEntry& e) { return e.lastUsed; },
        [](const std::string&, const PixmapEntry& e) { return e.bytes; });
}

void FallbackGlyphs::release() {
    // Swapped with empty ones: clear() would keep the tables' buckets.
    decltype(shaped_)().swap(shaped_);
    decltype(scalars_)().swap(scalars_);
    decltype(pixmaps_)().swap(pixmaps_);
    recency_.clear();
    boxes_.clear();
    shapedBytes_ = 0;
    pixmapBytes_ = 0;
}

const ShapedText& FallbackGlyphs::shaped(const std::string& utf8, TerminalFont::Variant v, int cells) {
    return entry(utf8, v, cells);
}

const ShapedText& FallbackGlyphs::shaped(char32_t scalar, TerminalFont::Variant v, int cells) {
    const std::uint64_t key = (std::uint64_t(scalar) << 8) | std::uint64_t(int(v) | (cells << 2));
    if (auto it = scalars_.find(key); it != scalars_.end()) {
        ++stats_.hits;
        touch(*it->second);
        return *it->second;
    }
    std::string utf8;
    vt::Unicode::appendUtf8(utf8, scalar);
    ShapedText& text = entry(utf8, v, cells);
    text.scalarKey = key;
    scalars_.emplace(key, &text);
    return text;
}

ShapedText& FallbackGlyphs::entry(const std::string& utf8, TerminalFont::Variant v, int cells) {
    std::string key = utf8;
    key += char(int(v) | (cells << 2));
    if (const auto it = shaped_.find(key); it != shaped_.end()) {
        ++stats_.hits;
        touch(*it->second);
        return *it->second;
    }
    ++stats_.shaped;
    auto text = std::make_unique<ShapedText>(shape(utf8, v, cells));
    text->key = key;
    text->lastUsed = frame_;
    const auto it = shaped_.emplace(std::move(key), std::move(text)).first;
    shapedBytes_ += shapedCost(it->first, it->second);
    recency_.push_front(it->second.get());
    it->second->recency = recency_.begin();
    return *it->second;
}

void FallbackGlyphs::touch(ShapedText& text) {
    if (text.lastUsed == frame_)
        return;
    text.lastUsed = frame_;
    recency_.splice(recency_.begin(), recency_, text.recency);
}

ShapedText FallbackGlyphs::shape(const std::string& utf8, TerminalFont::Variant v, int cells) {
    const QString text = QString::fromStdString(utf8);
    const std::u32string scalars = text.toStdU32String();
    // Emoji sequences (skin tones, joined families, flags, VS16) are shaped
    // as one run by the colour emoji font, before any text font that has
    // some of their pieces in black and white.
    const bool emoji = vt::Unicode::prefersEmojiPresentation(scalars);
    const QFont& style = emoji ? font_.emojiFont() : font_.font(v);
    if (scalars.size() == 1) {
        ShapedText one;
        if (shapeCharacter(scalars[0], style, emoji ? emojiChain_ : chains_[std::size_t(v)], one))
            return one;
    }
    ++stats_.laidOut;
    laidOutKinds_.insert(layoutKind(scalars, v));
    QTextLayout layout(text, style);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();

    const CellMetrics& m = font_.metrics();
    const QRectF cell(0, -m.baseline, cells * m.width, m.height);
    ShapedText shaped;
    bool plain = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        ShapedText::Run r;
        r.font = fontIndex(run.rawFont());
        r.glyphs = run.glyphIndexes();
        r.positions = run.positions();
        // Glyph positions come on the line's baseline; keep them from the cell's.
        for (QPointF& p : r.positions)
            p.ry() -= line.ascent();
        const bool colour = colourFonts_[std::size_t(r.font)];
        (colour ? shaped.colour : plain) = true;
        if (!colour) {
            for (qsizetype i = 0; i < r.glyphs.size(); ++i) {
                // The glyph's box, widened to whole pixels: the pixels it touches.
                const QRectF box = fonts_[std::size_t(r.font)].boundingRect(r.glyphs[i]).translated(r.positions[i]);
                const QRectF ink(QPointF(std::floor(box.left()), std::floor(box.top())),
                                 QPointF(std::ceil(box.right()), std::ceil(box.bottom())));
                if (!cell.contains(ink))
                    shaped.insideCell = false;
            }
        }
        shaped.runs.push_back(std::move(r));
    }
    shaped.mixed = shaped.colour && plain;
    return shaped;
}

std::uint32_t FallbackGlyphs::layoutKind(const std::u32string& scalars, TerminalFont::Variant v) {
    const int style = vt::Unicode::prefersEmojiPresentation(scalars) ? 4 : int(v);
    const int script = scalars.empty() ? 0 : int(QChar::script(scalars[0]));
    return std::uint32_t(style) << 16 | std::uint32_t(script);
}

bool FallbackGlyphs::firstLayoutOfItsKind(const std::string& cluster, TerminalFont::Variant v, int cells) const {
    std::string key = cluster;
    key += char(int(v) | (cells << 2));
    if (shaped_.count(key) != 0)
        return false;
    return laidOutKinds_.count(layoutKind(QString::fromStdString(cluster).toStdU32String(), v)) == 0;
}

bool FallbackGlyphs::prepareStyle(TerminalFont::Variant v, const std::function<bool()>& stop) {
    const std::pair<Chain*, const QFont*> chains[] = {{&chains_[std::size_t(v)], &font_.font(v)},
                                                      {&emojiChain_, &font_.emojiFont()}};
    for (const auto& [chain, style] : chains)
        while (!chain->built()) {
            openNext(*chain, *style);
            if (stop && stop() && !(chains[0].first->built() && chains[1].first->built()))
                return false;
        }
    return true;
}

void FallbackGlyphs::openNext(Chain& chain, const QFont& style) {
    // The style's families, each as a font of its own, in the order the
    // text layout tries them; families not installed are left out.
    if (!chain.started) {
        chain.started = true;
        chain.primary = fontIndex(QRawFont::fromFont(style));
        chain.families = style.families();
        return;
    }
    const QString& family = chain.families[chain.opened++];
    QFont single = style;
    single.setFamilies({family});
    const QRawFont raw = QRawFont::fromFont(single);
    if (raw.isValid() && raw.familyName().compare(family, Qt::CaseInsensitive) == 0)
        chain.fonts.push_back(fontIndex(raw));
}

bool FallbackGlyphs::shapeCharacter(char32_t cp, const QFont& style, Chain& chain, ShapedText& out) {
    while (!chain.built())
        openNext(chain, style);
    for (const int index : chain.fonts) {
        const quint32 glyph = glyphIndexOf(fonts_[std::size_t(index)], cp);
        if (glyph == 0)
            continue;
        ShapedText::Run run;
        run.font = index;
        run.glyphs = {glyph};
        run.positions = {QPointF(0, 0)};
        out.runs.push_back(std::move(run));
        out.colour = colourFonts_[std::size_t(index)];
        out.measured = out.colour;
        return true;
    }
    // No font has it: the layout would open every fallback font to find
    // that out, then draw the style's first font's missing-glyph box.
    if (!drawnAsMissing(cp))
        return false;
    ShapedText::Run run;
    run.font = chain.primary;
    run.glyphs = {0};
    run.positions = {QPointF(0, 0)};
    out.runs.push_back(std::move(run));
    out.colour = colourFonts_[std::size_t(chain.primary)];
    out.measured = out.colour;
    return true;
}

bool FallbackGlyphs::staysInCells(const ShapedText& text, int cells) {
    if (text.measured)
        return text.insideCell;
    const CellMetrics& m = font_.metrics();
    const QRect cell(0, -m.baseline, cells * m.width, m.height);
    for (const ShapedText::Run& r : text.runs)
        for (const quint32 glyph : r.glyphs) {
            const QRect ink = boxes_.touched(r.font, glyph, fonts_[std::size_t(r.font)]);
            if (!ink.isEmpty() && !cell.contains(ink))
                return false;
        }
    return true;
}

int FallbackGlyphs::fontIndex(const QRawFont& raw) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == raw)
            return int(i);
    fonts_.push_back(raw);
    // Colour bitmaps (CBDT), colour layers (COLR) or images (sbix).
    colourFonts_.push_back(false);
    const QByteArray tables[] = {"CBLC", "COLR", "sbix"};
    for (const QByteArray& tag : tables)
        if (!raw.fontTable(tag.constData()).isEmpty())
            colourFonts_.back() = true;
    return int(fonts_.size() - 1);
}

const QPixmap& FallbackGlyphs::pixmap(const ShapedText& text, int cells, QRgb pen, qreal devicePixelRatio) {
    // Keyed by the text, the pen (when plain glyphs share the pixmap) and
    // the scale, so a pixmap outlives its text's entry. Colour glyphs alone
    // are drawn with one pen whatever the cell's: their images ignore it,
    // and the font library keeps colour glyph images per pen.
    const QRgb keyPen = text.mixed ? pen : qRgb(0, 0, 0);
    const std::int32_t scale = std::int32_t(std::lround(devicePixelRatio * 1000));
    std::string key = text.key;
    key.append(reinterpret_cast<const char*>(&keyPen), sizeof keyPen);
    key.append(reinterpret_cast<const char*>(&scale), sizeof scale);
    auto it = pixmaps_.find(key);
    if (it == pixmaps_.end()) {
        ++stats_.rasterised;
        const CellMetrics& m = font_.metrics();
        const QSize size(cells * m.width, m.height);
        QImage image(QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(QColor(keyPen));
        for (const ShapedText::Run& r : text.runs) {
            QGlyphRun run;
            run.setRawFont(rawFont(r.font));
            run.setGlyphIndexes(r.glyphs);
            run.setPositions(r.positions);
            p.drawGlyphRun(QPointF(0, m.baseline), run);
        }
        p.end();
        const std::size_t bytes = std::size_t(image.sizeInBytes()) + 64 + 2 * key.capacity();
        it = pixmaps_.emplace(std::move(key), PixmapEntry{QPixmap::fromImage(std::move(image)), bytes, 0}).first;
        pixmapBytes_ += bytes;
    }
    it->second.lastUsed = frame_;
    return it->second.pixmap;
}

} // namespace zorvik
