#pragma once

#include "terminalview/FontFileGlyphs.h"
#include "terminalview/SharedGlyphs.h"

#include <QImage>
#include <QRawFont>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zorvik {

// Glyphs rasterised once per font and glyph index at one device scale, kept
// as coverage masks (or, for colour fonts, premultiplied images) in pages
// the renderer blits from, so drawing a glyph again loads nothing from the
// font. At one device pixel per pixel a glyph's pixels are read straight
// from its font's file in one load where that draws as Qt does
// (FontFileGlyphs); at other scales, and for fonts Qt draws otherwise (a
// font it slants or emboldens itself, one not in a file), it is rasterised
// by Qt's own text drawing onto a transparent image. Either way its pixels
// are those Qt would draw for it on an image.
//
// Whether Qt draws a font's glyphs as such masks is told apart too: it
// blends the glyphs of fonts with PostScript outlines in linear light, and
// draws a widget's text in the font's own format, which is a coverage mask
// unless the desktop asks for subpixel or unsmoothed text.
//
// The images are kept per font and scale in faces shared with the other
// views drawing the same font at the same size and scale (SharedGlyphs):
// a glyph one view rasterised is blitted by all. The atlas holds the faces
// of the fonts it drew until release() (its view hidden) or a frame at
// another scale lets them go; a face no other view holds is then freed.
// Bounded by the memory the faces it holds take: they are emptied when a
// frame starts beyond the bound, so what a frame was handed stays valid
// until the next beginFrame() of any view. What comparing fonts with Qt's
// drawing found is kept in the FontComparisons it is given, shared with
// other views; the glyphs of a font whose reading from its file is still
// being compared are drawn by Qt onto an image (the pixels that reading is
// compared with), and the atlas's owner is told when the finding is back,
// so that the next frame uses it. Main (painting) thread only; owned
// by the renderer, for one terminal font.
class GlyphAtlas {
public:
    static constexpr std::size_t defaultBudget = 48u << 20;

    // `comparisons` and `shared` outlive the atlas. `compared` (if any) is
    // called on the main thread each time a comparison this atlas waited
    // for is back; never after the atlas's end.
    GlyphAtlas(FontComparisons& comparisons, SharedGlyphs& shared, std::function<void()> compared = {},
               std::size_t budget = defaultBudget);

    // Starts a frame drawn at `scale` device pixels per pixel.
    void beginFrame(int scale);
    // The glyph `glyph` of `raw`, known to the renderer as font `font`.
    [[nodiscard]] const AtlasGlyph& glyph(int font, quint32 glyph, const QRawFont& raw, bool colourFont);
    // The glyph `glyph` of mask font `raw` as Qt draws it with its origin
    // `fraction` (in 64ths of a device pixel, each 0 to 63) right of and
    // below a pixel's corner, placed from that corner; none when it is not
    // kept so (a glyph index beyond 16 bits). Drawn by Qt the first time.
    [[nodiscard]] const AtlasGlyph* glyphBetweenPixels(int font, quint32 glyph, const QRawFont& raw, QPoint fraction);
    // Rasterises the requested glyphs not kept yet, those that can be read
    // straight from their fonts' files on several threads: a frame full of
    // new glyphs waits for them together. They are made in batches of up
    // to a hundred (fewer colour ones), and `stop` (when given) is asked
    // after each batch and after each glyph Qt draws: once it says so, the
    // rest is left and prepare() returns false. Else all of them are kept afterwards (until
    // the next beginFrame() finds the atlas over its bound).
    bool prepare(const std::vector<FontFileGlyphs::Request>& requests, const std::function<bool()>& stop = {});
    // Reads the glyphs prepareElsewhere() is asked for as `scheduler`'s
    // off-main work, and calls `read` on the main thread each time such a
    // reading is back (never after the atlas's end).
    void readOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> read);
    // As prepare(), but once given a scheduler to read on (readOn()), the
    // glyphs read straight from their fonts' files at one device pixel per
    // pixel are read there, off the main thread, while the rest are made as
    // prepare() makes them; those of a font being compared off the main
    // thread wait for the finding, as being read (they are read there or
    // made here afterwards). Says whether all are kept now, some are being
    // read, or `stop` left some to make (whether or not some are being
    // read), or that none is being read but some wait for their font's
    // comparison. Those read
    // are kept when their reading is back, unless the atlas let go of their
    // face or went to another scale meanwhile; a glyph whose reading found
    // nothing is drawn by Qt the next time it is asked for.
    enum class Made { Kept, BeingRead, Stopped, BeingCompared };
    Made prepareElsewhere(const std::vector<FontFileGlyphs::Request>& requests, const std::function<bool()>& stop);
    // Whether glyphs asked for are being read off the main thread now, or
    // wait for their font's comparison (`compared` comes once it is back).
    [[nodiscard]] bool reading() const { return !readings_.empty() || files_.comparingAny(); }

    // Whether Qt draws this font's glyphs, on a widget or an image, by
    // blending the coverage masks kept here (colour fonts: their images).
    [[nodiscard]] bool drawnAsMasks(int font, const QRawFont& raw, bool colourFont, bool onWidget);
    // Whether asking for font `font`'s glyphs now meets it for the first
    // time: how Qt draws it is found on this thread (drawnAsMasks()), or
    // its comparison is started, milliseconds either.
    [[nodiscard]] bool meetsFirst(int font, bool colourFont) const;

    // Lets go of the faces held: what no other view holds is freed, and
    // drawn again when asked for.
    void release();

    // Glyphs this atlas rasterised itself (not found in a shared face).
    [[nodiscard]] std::int64_t rasterised() const { return rasterised_; }
    // The pages and glyphs of the faces held now.
    [[nodiscard]] std::size_t bytes() const;
    [[nodiscard]] std::size_t glyphsKept() const;

private:
    // The face of font `font`, found or made the first time it is asked for.
    GlyphFace& faceOf(int font, const QRawFont& raw, bool colourFont);
    // Rasterised by Qt onto `face`, kept as `key` (the glyph, or the glyph
    // with its fraction), its origin `fraction` 64ths of a pixel from a corner.
    const AtlasGlyph& drawn(GlyphFace& face, const QRawFont& raw, quint32 glyph, bool colour, quint32 key,
                            QPoint fraction = {});

    // One glyph whose reading was asked for off the main thread.
    struct Asked {
        int font = 0;
        quint32 glyph = 0;
        bool colour = false;
    };
    // Starts reading the glyphs queued.
    void readQueued();
    // A reading asked for at `scale` is back.
    void landed(std::uint64_t reading, int scale, const std::vector<Asked>& asked,
                std::vector<std::optional<FontFileGlyphs::Image>>& read);
    [[nodiscard]] static std::uint64_t keyOf(int font, quint32 glyph) {
        return (std::uint64_t(std::uint32_t(font)) << 32) | glyph;
    }

    const std::size_t budget_;
    int scale_ = 0;
    SharedGlyphs& shared_;
    std::vector<std::shared_ptr<GlyphFace>> faces_;  // by font; null until drawn
    FontComparisons& comparisons_;
    std::function<void()> compared_;
    std::vector<const FontMaskDrawing*> fonts_;  // by font; null until asked for
    FontFileGlyphs files_;
    std::unordered_set<std::uint64_t> preparing_;
    std::vector<FontFileGlyphs::Request> missing_;
    std::vector<FontFileGlyphs::Request> batch_;
    QImage canvas_;
    std::shared_ptr<Scheduler> readingScheduler_;
    std::function<void()> read_;
    std::map<std::uint64_t, Scheduler::Ticket> readings_;  // off the main thread now, by number
    std::vector<FontFileGlyphs::Copied> queued_;  // to read once the reading running is back
    std::vector<Asked> queuedAsked_;
    std::uint64_t lastReading_ = 0;
    std::unordered_set<std::uint64_t> beingRead_;  // keyOf() the glyphs those readings read
    std::unordered_set<std::uint64_t> drawnByQt_;  // keyOf() the glyphs their reading found nothing for
    std::int64_t rasterised_ = 0;
};

} // namespace zorvik
