#include "terminalview/TerminalRenderer.h"

#include "terminalview/BoxDrawing.h"
#include "terminalview/GlyphAtlas.h"
#include "terminalview/GlyphBlit.h"
#include "terminalview/VtTerminal.h"
#include "vt/Unicode.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

QRgb toQRgb(vt::Rgb c) { return qRgb(c.r, c.g, c.b); }

// How far a device coordinate lies past the pixel before it, in the 64ths
// of a pixel Qt's text drawing reckons in.
QPoint sixtyFourths(QPointF device) {
    auto part = [](qreal v) { return int(std::floor(v * 64) - std::floor(v) * 64); };
    return {part(device.x()), part(device.y())};
}

QRgb mix(QRgb a, QRgb b, int percentA) {
    auto ch = [&](int x, int y) { return (x * percentA + y * (100 - percentA)) / 100; };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}

} // namespace

TerminalRenderer::TerminalRenderer(const QFont& font)
    : font_(std::make_unique<TerminalFont>(font)), fallback_(std::make_unique<FallbackGlyphs>(*font_)),
      ownComparisons_(std::make_unique<FontComparisons>()), comparisons_(ownComparisons_.get()),
      ownSharedGlyphs_(std::make_unique<SharedGlyphs>()), sharedGlyphs_(ownSharedGlyphs_.get()),
      atlas_(makeAtlas()) {}
TerminalRenderer::~TerminalRenderer() = default;

std::unique_ptr<GlyphAtlas> TerminalRenderer::makeAtlas() {
    auto atlas = std::make_unique<GlyphAtlas>(*comparisons_, *sharedGlyphs_, [this] {
        if (fontsCompared_) fontsCompared_();
    });
    if (readingScheduler_)
        atlas->readOn(readingScheduler_, [this] {
            if (glyphsRead_) glyphsRead_();
        });
    return atlas;
}

void TerminalRenderer::readGlyphsOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> read) {
    readingScheduler_ = std::move(scheduler);
    glyphsRead_ = std::move(read);
    atlas_ = makeAtlas();
}

bool TerminalRenderer::readingGlyphs() const { return atlas_->reading(); }

void TerminalRenderer::shareFontComparisons(FontComparisons& shared) {
    comparisons_ = &shared;
    atlas_ = makeAtlas();
    ownComparisons_.reset();
}

void TerminalRenderer::compareFontsOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> compared) {
    fontsCompared_ = std::move(compared);
    if (!ownComparisons_) return;
    // The old store goes after the atlas that refers to it.
    auto own = std::make_unique<FontComparisons>(std::move(scheduler));
    comparisons_ = own.get();
    atlas_ = makeAtlas();
    ownComparisons_ = std::move(own);
}

void TerminalRenderer::shareGlyphs(SharedGlyphs& shared) {
    sharedGlyphs_ = &shared;
    atlas_ = makeAtlas();
    ownSharedGlyphs_.reset();
}

void TerminalRenderer::releaseGlyphs() {
    atlas_->release();
    fallback_->release();
}

std::size_t TerminalRenderer::glyphBytes() const { return atlas_->bytes(); }

std::int64_t TerminalRenderer::glyphsRasterised() const { return atlas_->rasterised(); }

void TerminalRenderer::setFont(const QFont& font) {
    fallback_.reset();
    font_ = std::make_unique<TerminalFont>(font);
    fallback_ = std::make_unique<FallbackGlyphs>(*font_);
    atlas_ = makeAtlas();
}

QRgb TerminalRenderer::color(const vt::Terminal& t, vt::ColorCode code, bool foreground, bool bold) const {
    const vt::Palette& pal = t.palette();
    if (vt::isDirectColor(code)) {
        int v = code - vt::kDirectColor;
        return qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    if (code >= 0 && code < 256) {
        if (bold && foreground && colors_.boldIsBright && code < 8) code += 8;
        return toQRgb(pal.colors[size_t(code)]);
    }
    // Default colours; reverse video (DECSCNM) swaps them for the whole screen.
    const bool fgSide = foreground != t.reverseVideo();
    return toQRgb(fgSide ? pal.foreground : pal.background);
}

QColor TerminalRenderer::defaultBackground(const vt::Terminal& t) const {
    return QColor(color(t, vt::kDefaultColor, false, false));
}

TerminalRenderer::Resolved TerminalRenderer::resolve(const vt::Terminal& t, uint32_t pen, bool selected) const {
    const vt::Style& s = t.style(pen);
    Resolved r;
    const bool bold = s.flags & vt::kBold;
    r.fg = color(t, s.fg, true, bold);
    r.bg = color(t, s.bg, false, false);
    if (s.flags & vt::kInverse) std::swap(r.fg, r.bg);
    if (s.flags & vt::kDim) r.fg = mix(r.fg, r.bg, 55);
    if (selected) {
        r.bg = toQRgb(colors_.selectionBackground);
        if (colors_.selectionForeground) r.fg = toQRgb(*colors_.selectionForeground);
    }
    r.flags = s.flags;
    r.underline = (s.flags & vt::kUnderline) ? std::max<uint8_t>(s.underline, 1) : s.underline;
    r.underlineColor = s.hasUnderlineColor() ? color(t, s.underlineColor, true, false) : r.fg;
    r.variant = TerminalFont::variant(bold, s.flags & vt::kItalic);
    r.showText = !(s.flags & vt::kInvisible);
    return r;
}

void TerminalRenderer::addGlyph(QRgb color, int font, quint32 glyph, QPointF at) {
    // Neighbouring cells mostly share a colour: try the last bucket first.
    const uint64_t key = (uint64_t(color) << 32) | uint64_t(uint32_t(font));
    size_t index;
    if (lastBucket_ < bucketsUsed_ && lastBucketKey_ == key) {
        index = lastBucket_;
    } else if (auto it = bucketIndex_.find(key); it != bucketIndex_.end()) {
        index = it->second;
    } else {
        if (bucketsUsed_ == buckets_.size()) buckets_.emplace_back();
        index = bucketsUsed_++;
        GlyphBucket& b = buckets_[index];
        b.color = color;
        b.font = font;
        b.glyphs.clear();
        b.positions.clear();
        bucketIndex_.emplace(key, index);
    }
    lastBucket_ = index;
    lastBucketKey_ = key;
    buckets_[index].glyphs.append(glyph);
    buckets_[index].positions.append(at);
}

void TerminalRenderer::drawGlyphRuns(QPainter& p) {
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        GlyphBucket& b = buckets_[i];
        QGlyphRun run;
        run.setRawFont(fallback_->rawFont(b.font));
        run.setGlyphIndexes(b.glyphs);
        run.setPositions(b.positions);
        p.setPen(QColor(b.color));
        p.drawGlyphRun(QPointF(0, 0), run);
    }
}

int TerminalRenderer::composedScale(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return 0;
    // Whole device pixels per pixel, and a cell's corner on a whole pixel.
    const QTransform& m = p.deviceTransform();
    const qreal scale = m.m11();
    if (m.type() > QTransform::TxScale || m.m22() != scale || scale < 1 || scale > 8 || scale != std::floor(scale) ||
        m.dx() != std::floor(m.dx()) || m.dy() != std::floor(m.dy()))
        return 0;
    return int(scale);
}

void TerminalRenderer::paintRows(QPainter& p, const vt::Terminal& t, int firstRow, int lastRow,
                                 const RenderOverlay& overlay, std::vector<bool>* blinkingRows) {
    firstRow = std::max(0, firstRow);
    lastRow = std::min(t.rows() - 1, lastRow);
    if (blinkingRows && int(blinkingRows->size()) < t.rows()) blinkingRows->resize(size_t(t.rows()), false);
    fallback_->trim();
    bucketsUsed_ = 0;
    bucketIndex_.clear();
    lastBucket_ = SIZE_MAX;
    glyphs_.clear();
    backgrounds_.clear();
    texts_.clear();
    deferredTexts_.clear();
    boxes_.clear();
    decorations_.clear();
    const int scale = composedScale(p);
    composing_ = scale > 0 && lastRow >= firstRow;
    for (int row = firstRow; row <= lastRow; ++row) {
        bool blinking = false;
        collectRow(t, row, overlay, blinking);
        if (blinkingRows) (*blinkingRows)[size_t(row)] = blinking;
    }
    const CellMetrics& m = font_->metrics();
    if (composing_) {
        composeRows(p, firstRow, lastRow, t.cols(), scale);
    } else {
        // Backgrounds row by row, then the text of all rows at once: one
        // glyph run per colour and style for the whole update, not per row.
        for (const Background& b : backgrounds_)
            p.fillRect(QRect(b.from * m.width, b.row * m.height, (b.to - b.from) * m.width, m.height), QColor(b.color));
        for (const CellGlyph& g : glyphs_) addGlyph(g.color, g.font, g.glyph, g.at);
        deferredTexts_.swap(texts_);
    }
    drawGlyphRuns(p);
    for (const BoxItem& b : boxes_)
        drawBoxCharacter(p, QRect(b.col * m.width, b.row * m.height, m.width, m.height), b.cp, QColor(b.color), m.lineWidth);
    for (const TextItem& item : deferredTexts_)
        drawText(p, item.col, item.row * m.height, *item.text, item.color, item.cells);
    for (const Decoration& d : decorations_) drawDecoration(p, d.row * m.height, d);
    for (int row = firstRow; row <= lastRow; ++row) {
        drawCursor(p, t, row, overlay);
        drawPreedit(p, t, row, overlay);
    }
}

void TerminalRenderer::composeRows(QPainter& p, int firstRow, int lastRow, int cols, int scale) {
    const CellMetrics& m = font_->metrics();
    atlas_->beginFrame(scale);
    const QSize size(cols * m.width * scale, m.height * scale);
    if (rowImage_.size() != size) rowImage_ = QImage(size, QImage::Format_RGB32);
    RowPixels row;
    row.bits = reinterpret_cast<QRgb*>(rowImage_.bits());
    row.stride = rowImage_.bytesPerLine() / 4;
    row.bounds = QRect(QPoint(0, 0), size);
    row.scale = scale;
    row.widget = p.device()->devType() == QInternal::Widget;
    composedScale_ = scale;
    composedOnWidget_ = row.widget;
    // The fallback glyphs this update meets first, read together; those of
    // fonts Qt draws over the rows are left out.
    requests_.clear();
    for (const TextItem& item : texts_) requestGlyphs(*item.text, scale, row.widget);
    atlas_->prepare(requests_);
    // The collected items come row by row: walk them alongside.
    size_t bg = 0, glyph = 0, text = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        row.top = r * m.height;
        // Backgrounds fill the row's first line, which the others copy.
        for (; bg < backgrounds_.size() && backgrounds_[bg].row == r; ++bg) {
            const Background& b = backgrounds_[bg];
            const int x0 = b.from * m.width * scale, x1 = b.to * m.width * scale;
            fillPixels(row.bits + x0, x1 - x0, b.color);
        }
        for (int y = 1; y < size.height(); ++y)
            std::memcpy(row.bits + y * row.stride, row.bits, std::size_t(size.width()) * sizeof(QRgb));
        for (; glyph < glyphs_.size() && glyphs_[glyph].row == r; ++glyph) {
            const CellGlyph& g = glyphs_[glyph];
            if (!composeGlyph(row, g.font, g.glyph, g.at, g.color, row.bounds, false, true))
                addGlyph(g.color, g.font, g.glyph, g.at);  // Qt draws it over the rows
        }
        for (; text < texts_.size() && texts_[text].row == r; ++text)
            if (!composeText(row, texts_[text])) deferredTexts_.push_back(texts_[text]);
        p.drawImage(QRectF(0, row.top, cols * m.width, m.height), rowImage_);
    }
}

void TerminalRenderer::requestGlyphs(const ShapedText& text, int scale, bool onWidget) {
    for (const ShapedText::Run& run : text.runs) {
        const QRawFont& raw = fallback_->rawFont(run.font);
        const bool colour = fallback_->colourFont(run.font);
        if (!atlas_->drawnAsMasks(run.font, raw, colour, onWidget)) continue;
        for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
            // A cell's corner lies on whole pixels: a glyph's place within
            // its text says where it lies between them.
            const QPoint fraction = sixtyFourths(run.positions[i] * scale);
            if (fraction.isNull() || colour)
                requests_.push_back({run.font, run.glyphs[i], &raw, colour});
            else
                (void)atlas_->glyphBetweenPixels(run.font, run.glyphs[i], raw, fraction);
        }
    }
}

bool TerminalRenderer::composeGlyph(RowPixels& row, int font, quint32 glyph, QPointF at, QRgb color, const QRect& clip,
                                    bool clipped, bool check) {
    const QRawFont& raw = fallback_->rawFont(font);
    const bool colour = fallback_->colourFont(font);
    const qreal x = at.x() * row.scale, y = (at.y() - row.top) * row.scale;
    if (check && (x != std::floor(x) || y != std::floor(y) || !atlas_->drawnAsMasks(font, raw, colour, row.widget)))
        return false;
    // A glyph between pixels is placed from the pixel corner before it,
    // its image the one Qt draws at its fraction of a pixel (in the 64ths
    // Qt's text drawing reckons in).
    const qreal left = std::floor(x), top = std::floor(y);
    const QPoint fraction = sixtyFourths({x, y});
    const AtlasGlyph* found = fraction.isNull() ? &atlas_->glyph(font, glyph, raw, colour)
                              : colour          ? nullptr
                                                : atlas_->glyphBetweenPixels(font, glyph, raw, fraction);
    if (!found) return false;
    const AtlasGlyph& g = *found;
    if (g.ink.isEmpty()) return true;
    const QRect ink = g.ink.translated(int(left), int(top));
    const QRect drawn = ink & clip;
    if (drawn != ink && !clipped) return false;
    if (drawn.isEmpty()) return true;
    QRgb* dst = row.bits + drawn.top() * row.stride + drawn.left();
    const int skipX = drawn.left() - ink.left(), skipY = drawn.top() - ink.top();
    if (g.colour) {
        const auto* src = reinterpret_cast<const QRgb*>(g.pixels) + skipY * g.stride + skipX;
        blendPremultiplied(dst, row.stride, src, g.stride, drawn.width(), drawn.height());
    } else {
        // A whole row of the mask, its zeros included, when the row image
        // has room for it: they leave the pixels under them as they are.
        const bool whole = drawn.width() == ink.width() && drawn.left() + g.stride <= row.bounds.right() + 1;
        blendCoverage(dst, row.stride, g.pixels + skipY * g.stride + skipX, g.stride, whole ? g.stride : drawn.width(),
                      drawn.height(), color);
    }
    return true;
}

bool TerminalRenderer::composeText(RowPixels& row, const TextItem& item) {
    const CellMetrics& m = font_->metrics();
    const QPointF origin(item.col * m.width, row.top + m.baseline);
    // All of it or none: a text is drawn whole by one of the two. Colour
    // images are kept for whole pixels only.
    for (const ShapedText::Run& run : item.text->runs) {
        const bool colour = fallback_->colourFont(run.font);
        if (!atlas_->drawnAsMasks(run.font, fallback_->rawFont(run.font), colour, row.widget)) return false;
        for (qsizetype i = 0; i < run.positions.size(); ++i) {
            const QPointF device = (origin + run.positions[i]) * row.scale;
            if ((device.x() != std::floor(device.x()) || device.y() != std::floor(device.y())) &&
                (colour || run.glyphs[i] > 0xFFFF))
                return false;
        }
    }
    // Kept to its cells, as Qt draws it.
    const QRect cells(item.col * m.width * row.scale, 0, item.cells * m.width * row.scale, m.height * row.scale);
    for (const ShapedText::Run& run : item.text->runs)
        for (qsizetype i = 0; i < run.glyphs.size(); ++i)
            composeGlyph(row, run.font, run.glyphs[i], origin + run.positions[i], item.color, cells & row.bounds, true,
                         false);
    return true;
}

void TerminalRenderer::collectRow(const vt::Terminal& t, int row, const RenderOverlay& overlay, bool& blinking) {
    const CellMetrics& m = font_->metrics();
    const int cw = m.width, ch = m.height;
    const int cols = t.cols();
    const vt::AbsoluteLine at = t.toAbsolute(vt::ViewRow(row));
    const int absLine = at.value;
    const vt::LineView line = t.line(at);
    const int y = row * ch;
    const qreal baselineY = y + m.baseline;

    // Selected and hovered-link columns of this line, both inclusive.
    int selFrom = -1, selTo = -2;
    if (auto sel = t.selection(); sel && absLine >= sel->start.line && absLine <= sel->end.line) {
        selFrom = absLine == sel->start.line ? sel->start.col : 0;
        selTo = absLine == sel->end.line ? sel->end.col : cols - 1;
    }
    int linkFrom = -1, linkTo = -2;
    if (const auto& link = overlay.hoveredLink; link && absLine >= link->firstLine && absLine <= link->lastLine) {
        linkFrom = absLine == link->firstLine ? link->firstColumn : 0;
        linkTo = absLine == link->lastLine ? link->lastColumn : cols - 1;
    }

    const size_t stored = line.cells.size();
    int runStart = 0;
    QRgb runBg = 0;
    int64_t lastPen = -1;
    bool lastSelected = false;
    Resolved r;
    for (int c = 0; c < cols; ++c) {
        const vt::Cell cell = size_t(c) < stored ? line.cells[size_t(c)] : vt::Cell{};
        const bool selected = c >= selFrom && c <= selTo;
        if (int64_t(cell.pen) != lastPen || selected != lastSelected) {
            r = resolve(t, cell.pen, selected);
            lastPen = cell.pen;
            lastSelected = selected;
        }
        if (c == 0) {
            runBg = r.bg;
        } else if (r.bg != runBg) {
            backgrounds_.push_back({{row, runStart, c}, runBg});
            runStart = c;
            runBg = r.bg;
        }

        Decoration d;
        d.from = c;
        d.to = c + 1;
        d.underline = r.underline;
        d.underlineColor = r.underlineColor;
        if (c >= linkFrom && c <= linkTo && d.underline == 0) {
            d.underline = uint8_t(vt::UnderlineShape::Single);
            d.underlineColor = r.fg;
        }
        d.strike = r.flags & vt::kCrossedOut;
        d.overline = r.flags & vt::kOverline;
        d.fg = r.fg;
        d.row = row;
        if (d.any()) {
            if (!decorations_.empty() && decorations_.back().row == row && decorations_.back().to == c &&
                decorations_.back().sameAs(d))
                decorations_.back().to = c + 1;
            else
                decorations_.push_back(d);
        }

        if (cell.isSpacer() || cell.empty() || !r.showText) continue;
        if (r.flags & vt::kBlink) {
            blinking = true;
            if (!overlay.textBlinkOn) continue;
        }
        if (cell.isCluster() || cell.isWide()) {
            const int cells = cell.isWide() ? 2 : 1;
            addFallback(shapedCell(t, cell, r.variant), row, c, cells, r.fg);
            continue;
        }
        const char32_t cp = cell.scalar();
        if (cp == U' ') continue;
        if (isDrawnBoxCharacter(cp)) {
            boxes_.push_back({row, c, cp, r.fg});
            continue;
        }
        const quint32 glyph = font_->glyph(cp, r.variant);
        if (glyph == 0) {
            addFallback(shapedCell(t, cell, r.variant), row, c, 1, r.fg);
            continue;
        }
        glyphs_.push_back({row, r.variant, glyph, QPointF(c * cw, baselineY), r.fg});
    }
    backgrounds_.push_back({{row, runStart, cols}, runBg});
}

int TerminalRenderer::prepareRows(const vt::Terminal& t, int firstRow, int lastRow, const Scheduler& clock,
                                  std::chrono::nanoseconds budget) {
    const auto slice = std::chrono::duration_cast<WallTime::duration>(budget);
    const WallTime start = clock.now();
    // A row that calls starting at it left unfinished kUnfinishedCalls
    // times gets one budget more on each call after: output may change it
    // between calls, and its shaping must not start over for ever within
    // the same budget. Until then each costly first (a font found and
    // opened for the first time) gets a call of its own. The rows after
    // it get what is left of a single budget. Likewise its glyph images
    // are read elsewhere until it was left waiting for them kWaitingCalls
    // times: output may bring it new ones before each reading is back.
    const bool again = firstRow == unfinishedRow_;
    const int tries = again ? unfinishedCalls_ : 0;
    const int waits = again ? waitingCalls_ : 0;
    const bool elsewhere = readingScheduler_ && waits < kWaitingCalls;
    WallTime deadline = start + slice * std::max(1, tries - kUnfinishedCalls + 2);
    unfinishedRow_ = -1;
    // The first row whose glyph images are being read; -1: none.
    int waitingFrom = -1;
    bool waitingForImages = false;  // some of those rows' images are being read
    WallTime now = start;  // the latest reading of the clock
    const auto read = [&] { return now = clock.now(); };
    const auto spent = [&] { return read() >= deadline; };
    // A first that takes milliseconds (a font opened, a font met by the
    // atlas, the first layout of a kind of text) is started by a call that
    // has made nothing ready yet, or one with room left for it: never at
    // the end of a budget spent on other work, which it would overrun.
    // Asked of the latest reading: the clock is read after each text shaped.
    bool worked = false;  // some text shaped, font opened or glyph image asked for by this call
    const auto roomFor = [&](std::chrono::nanoseconds cost) {
        return !worked || now + std::chrono::duration_cast<WallTime::duration>(cost) <= deadline;
    };
    // Leaves `row` and those after it unfinished, or the row waiting for
    // its images from before it.
    const auto stopAt = [&](int row) {
        const bool waiting = waitingFrom >= 0 && waitingFrom <= row;
        if (waiting) row = waitingFrom;
        const bool same = row == firstRow;
        // Waiting for fonts' comparisons alone counts for nothing: they
        // come back once, whatever output does meanwhile.
        const int waited = waitingForImages ? 1 : 0;
        unfinishedCalls_ = waiting ? (same ? tries : 0) : (same ? tries + 1 : 1);
        waitingCalls_ = waiting ? (same ? waits + waited : waited) : (same ? waits : 0);
        unfinishedRow_ = row;
        return row - 1;
    };
    // The rows up to `row` are ready, unless some wait for their images.
    const auto readyUpTo = [&](int row) { return waitingFrom >= 0 ? stopAt(waitingFrom) : row; };
    // The glyph images too, when rows were last put together from the
    // atlas: the paint then finds them kept. They are asked for a few rows
    // at a time, once those rows are shaped (shaping may add fallback
    // fonts, which moves those known before): the atlas reads new glyphs
    // from their fonts' files on several threads, whose waking pays off
    // only for more glyphs than a row of wide text holds. `pending` is the
    // first row whose texts are shaped but not read.
    const bool images = composedScale_ > 0;
    if (images) atlas_->beginFrame(composedScale_);
    rowTexts_.clear();
    int pending = firstRow;
    // Reads the glyphs of the texts shaped so far, or has them read
    // elsewhere; false when it stopped for the budget first.
    const auto readShaped = [&] {
        const auto meetsFirst = [&](const ShapedText* text) {
            return std::any_of(text->runs.begin(), text->runs.end(), [&](const ShapedText::Run& run) {
                return atlas_->meetsFirst(run.font, fallback_->colourFont(run.font));
            });
        };
        if (std::any_of(rowTexts_.begin(), rowTexts_.end(), meetsFirst) && !roomFor(kFontMet)) return false;
        worked = worked || !rowTexts_.empty();
        requests_.clear();
        for (const ShapedText* text : rowTexts_) requestGlyphs(*text, composedScale_, composedOnWidget_);
        rowTexts_.clear();
        if (!elsewhere) return atlas_->prepare(requests_, spent);
        const GlyphAtlas::Made made = atlas_->prepareElsewhere(requests_, spent);
        const bool wait = made == GlyphAtlas::Made::BeingRead || made == GlyphAtlas::Made::BeingCompared;
        if (wait && waitingFrom < 0) waitingFrom = pending;
        waitingForImages = waitingForImages || made == GlyphAtlas::Made::BeingRead;
        return made != GlyphAtlas::Made::Stopped;
    };
    for (int row = firstRow; row <= lastRow; ++row, deadline = start + slice) {
        const vt::LineView line = t.line(t.toAbsolute(vt::ViewRow(row)));
        const std::size_t cols = std::min(line.cells.size(), std::size_t(t.cols()));
        for (std::size_t c = 0; c < cols; ++c) {
            const vt::Cell& cell = line.cells[c];
            const bool fallback = cell.isCluster() || cell.isWide();
            // What collectRow draws from the terminal's font or as boxes.
            if (cell.isSpacer() || cell.empty() || (!fallback && cell.scalar() < 0x80)) continue;
            const vt::Style& s = t.style(cell.pen);
            const TerminalFont::Variant v = TerminalFont::variant(s.flags & vt::kBold, s.flags & vt::kItalic);
            if (fallback || (!isDrawnBoxCharacter(cell.scalar()) && font_->glyph(cell.scalar(), v) == 0)) {
                // The style's fallback fonts are opened first, a few per
                // slice: opening them all at once takes several budgets.
                // The budget spent, the images of the rows shaped before
                // are asked for by the next slice: asking may open and
                // compare their fonts, milliseconds past the budget.
                if (!fallback_->styleOpen(v)) {
                    if (!roomFor(kFontOpened)) return stopAt(images ? pending : row);
                    worked = true;
                    if (!fallback_->prepareStyle(v, [&] { return (read(), !roomFor(kFontOpened)); }))
                        return stopAt(images ? pending : row);
                }
                // The first cluster of its kind takes several milliseconds
                // alone: it starts a slice of its own rather than ending
                // one already spent on other text (until the row was left
                // unfinished that often).
                if (tries < kUnfinishedCalls && cell.isCluster() &&
                    fallback_->firstLayoutOfItsKind(t.cellText(cell), v, cell.isWide() ? 2 : 1) &&
                    worked)
                    return stopAt(!images || readShaped() ? row : pending);
                const std::int64_t shapedBefore = fallback_->stats().shaped;
                const ShapedText& text = shapedCell(t, cell, v);
                worked = worked || fallback_->stats().shaped != shapedBefore;
                if (images) rowTexts_.push_back(&text);
                // Text met for the first time may take long (a fallback
                // font found and opened): once the budget is spent, the
                // rest of the row waits for the next slice, which finds
                // what was shaped so far ready; so do the rows before it
                // whose glyph images are not asked for yet.
                if (fallback_->stats().shaped != shapedBefore && spent()) return stopAt(images ? pending : row);
            }
        }
        const bool late = row < lastRow && read() >= start + slice;
        if (images && (late || row == lastRow || rowTexts_.size() >= kTextsReadTogether)) {
            if (!readShaped()) return stopAt(pending);
            pending = row + 1;
            // Reading may have spent what was left of the budget.
            if (!late && row < lastRow && read() >= start + slice) return readyUpTo(row);
        }
        if (late) return readyUpTo(row);
    }
    return readyUpTo(lastRow);
}

const ShapedText& TerminalRenderer::shapedCell(const vt::Terminal& t, const vt::Cell& cell, TerminalFont::Variant v) {
    const int cells = cell.isWide() ? 2 : 1;
    if (cell.isCluster()) return fallback_->shaped(t.cellText(cell), v, cells);
    return fallback_->shaped(cell.scalar(), v, cells);
}

void TerminalRenderer::addFallback(const ShapedText& text, int row, int col, int cells, QRgb color) {
    // Rows put together from the atlas clip fallback text to its cells.
    if (text.colour || composing_ || !fallback_->staysInCells(text, cells)) {
        texts_.push_back({row, col, cells, &text, color});
        return;
    }
    const CellMetrics& m = font_->metrics();
    const QPointF origin(col * m.width, row * m.height + m.baseline);
    for (const ShapedText::Run& run : text.runs)
        for (qsizetype i = 0; i < run.glyphs.size(); ++i)
            glyphs_.push_back({row, run.font, run.glyphs[i], origin + run.positions[i], color});
}

void TerminalRenderer::drawText(QPainter& p, int col, int y, const ShapedText& text, QRgb color, int cells) {
    const CellMetrics& m = font_->metrics();
    if (text.colour) {
        p.drawPixmap(QPointF(col * m.width, y), fallback_->pixmap(text, cells, color, p.device()->devicePixelRatioF()));
        return;
    }
    p.save();
    // Fallback glyphs (CJK, symbols) may be taller than the cell; keep them in it.
    p.setClipRect(QRect(col * m.width, y, cells * m.width, m.height), Qt::IntersectClip);
    p.setPen(QColor(color));
    for (const ShapedText::Run& r : text.runs) {
        QGlyphRun run;
        run.setRawFont(fallback_->rawFont(r.font));
        run.setGlyphIndexes(r.glyphs);
        run.setPositions(r.positions);
        p.drawGlyphRun(QPointF(col * m.width, y + m.baseline), run);
    }
    p.restore();
}

void TerminalRenderer::drawDecoration(QPainter& p, int y, const Decoration& d) const {
    const CellMetrics& m = font_->metrics();
    const int x0 = d.from * m.width, x1 = d.to * m.width;
    const int lw = m.lineWidth;
    const int bottom = y + m.height;
    if (d.overline) p.fillRect(QRect(x0, y, x1 - x0, lw), QColor(d.fg));
    if (d.strike) p.fillRect(QRect(x0, y + m.baseline - m.strikeOffset, x1 - x0, lw), QColor(d.fg));
    if (d.underline == 0) return;
    const QColor uc(d.underlineColor);
    int uy = std::min(y + m.baseline + m.underlineOffset, bottom - lw);
    switch (vt::UnderlineShape(d.underline)) {
    case vt::UnderlineShape::Double: {
        int second = uy + 2 * lw;
        if (second + lw > bottom) {
            second = bottom - lw;
            uy = std::max(y, second - 2 * lw);
        }
        p.fillRect(QRect(x0, uy, x1 - x0, lw), uc);
        p.fillRect(QRect(x0, second, x1 - x0, lw), uc);
        break;
    }
    case vt::UnderlineShape::Curly: {
        // One wave per cell, kept inside the cell below the baseline.
        const qreal amp = std::max(1.0, lw * 1.5);
        const qreal mid = std::min<qreal>(uy + amp / 2, bottom - amp - lw / 2.0);
        QPainterPath path;
        path.moveTo(x0, mid);
        const qreal half = m.width / 2.0;
        bool upward = true;
        for (qreal x = x0; x < x1 - 0.01; x += half) {
            path.quadTo(x + half / 2, upward ? mid - 2 * amp : mid + 2 * amp, x + half, mid);
            upward = !upward;
        }
        p.save();
        p.setClipRect(QRect(x0, y, x1 - x0, m.height), Qt::IntersectClip);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(uc, lw, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.restore();
        break;
    }
    case vt::UnderlineShape::Dotted:
        for (int x = x0; x < x1; x += 2 * lw) p.fillRect(QRect(x, uy, lw, lw), uc);
        break;
    case vt::UnderlineShape::Dashed: {
        const int dash = std::max(2, (m.width + 1) / 2);
        for (int c = d.from; c < d.to; ++c) p.fillRect(QRect(c * m.width + m.width / 4, uy, dash, lw), uc);
        break;
    }
    default:
        p.fillRect(QRect(x0, uy, x1 - x0, lw), uc);
        break;
    }
}

void TerminalRenderer::drawCursor(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay) {
    if (!t.cursorVisible() || !overlay.preedit.isEmpty()) return;
    const vt::CursorState cur = t.cursor();
    if (t.toView(vt::ScreenRow(cur.row)).value != row) return;
    const vt::CursorShape shape = t.cursorShape();
    if (overlay.focused && vt::isBlinking(shape) && !overlay.cursorBlinkOn) return;

    const CellMetrics& m = font_->metrics();
    const vt::AbsoluteLine at = t.toAbsolute(vt::ViewRow(row));
    const vt::LineView line = t.line(at);
    int col = std::clamp(cur.col, 0, t.cols() - 1);
    vt::Cell cell = size_t(col) < line.cells.size() ? line.cells[size_t(col)] : vt::Cell{};
    if (cell.isSpacer() && col > 0) {
        --col;
        cell = line.cells[size_t(col)];
    }
    const int cells = cell.isWide() ? 2 : 1;
    const QRect rect(col * m.width, row * m.height, cells * m.width, m.height);
    const QColor cursorColor(toQRgb(t.palette().cursor));
    const int thick = std::max(2, m.lineWidth * 2);

    if (!overlay.focused) {
        p.save();
        p.setPen(QPen(cursorColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        p.restore();
        return;
    }
    switch (shape) {
    case vt::CursorShape::BlinkUnderline:
    case vt::CursorShape::SteadyUnderline:
        p.fillRect(QRect(rect.left(), rect.bottom() + 1 - thick, rect.width(), thick), cursorColor);
        return;
    case vt::CursorShape::BlinkBar:
    case vt::CursorShape::SteadyBar:
        p.fillRect(QRect(rect.left(), rect.top(), thick, rect.height()), cursorColor);
        return;
    default:
        break;
    }
    p.fillRect(rect, cursorColor);
    if (cell.empty()) return;
    const Resolved r = resolve(t, cell.pen, false);
    if (!r.showText) return;
    const QRgb textColor = colors_.cursorText ? toQRgb(*colors_.cursorText) : r.bg;
    const char32_t cp = cell.scalar();
    if (!cell.isCluster() && isDrawnBoxCharacter(cp)) {
        drawBoxCharacter(p, rect, cp, QColor(textColor), m.lineWidth);
    } else if (cp != U' ') {
        const quint32 glyph = cell.isCluster() || cell.isWide() ? 0 : font_->glyph(cp, r.variant);
        if (glyph != 0) {
            QGlyphRun run;
            run.setRawFont(font_->rawFont(r.variant));
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(rect.left(), rect.top() + m.baseline)});
            p.setPen(QColor(textColor));
            p.drawGlyphRun(QPointF(0, 0), run);
        } else {
            drawText(p, col, rect.top(), shapedCell(t, cell, r.variant), textColor, cells);
        }
    }
}

void TerminalRenderer::drawPreedit(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay) {
    if (overlay.preedit.isEmpty()) return;
    const vt::CursorState cur = t.cursor();
    if (t.toView(vt::ScreenRow(cur.row)).value != row) return;
    const CellMetrics& m = font_->metrics();
    int cells = 0;
    for (char32_t cp : overlay.preedit.toUcs4()) cells += vt::Unicode::width(cp);
    cells = std::max(1, cells);
    const int col = std::clamp(cur.col, 0, t.cols() - 1);
    const QRect rect(col * m.width, row * m.height, cells * m.width, m.height);
    const QRgb fg = color(t, vt::kDefaultColor, true, false);
    p.fillRect(rect, defaultBackground(t));
    p.save();
    p.setFont(font_->font());
    p.setPen(QColor(fg));
    p.drawText(QPointF(rect.left(), rect.top() + m.baseline), overlay.preedit);
    p.restore();
    const int uy = std::min(rect.top() + m.baseline + m.underlineOffset, rect.bottom() + 1 - m.lineWidth);
    p.fillRect(QRect(rect.left(), uy, rect.width(), m.lineWidth), QColor(fg));
    // The caret sits after the composed text.
    p.fillRect(QRect(rect.right() + 1, rect.top(), std::max(2, m.lineWidth * 2), rect.height()),
               QColor(toQRgb(t.palette().cursor)));
}

} // namespace zorvik
