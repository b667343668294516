#pragma once

#include "terminalview/FontComparisons.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRawFont>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zorvik {

// Glyph images read straight from a font's file with the font library: one
// load gives a glyph's image and where it sits, where Qt's font API needs a
// load for each. A font is read so only when its file is found and some
// glyphs of it come out exactly as Qt draws them (the loading options are
// picked by comparing); otherwise its glyphs are left to the caller, who
// asks Qt. Many glyphs are read on several threads at once, each with faces
// of its own. What the comparing found is kept in `comparisons`, shared with
// other views; while a font is being compared its glyphs are left to the
// caller, and `compared` is called once the finding is back. Called on the
// main (painting) thread; owned by the glyph atlas, keyed by the renderer's
// font indexes.
class FontFileGlyphs {
public:
    // `comparisons` outlives this object; `compared` is not called after it.
    explicit FontFileGlyphs(FontComparisons& comparisons, std::function<void()> compared = {})
        : comparisons_(comparisons), compared_(std::move(compared)) {}

    struct Image {
        QImage image;     // Alpha8 coverage, or premultiplied ARGB for a colour font
        QPoint topLeft;   // from the glyph's origin on the baseline, in pixels
    };
    struct Request {
        int font = 0;
        quint32 glyph = 0;
        const QRawFont* raw = nullptr;
        bool colour = false;
    };

    // Glyph `glyph` of `raw` (font `font`) at one device pixel per pixel;
    // nothing when this font is left to Qt.
    [[nodiscard]] std::optional<Image> glyph(int font, quint32 glyph, const QRawFont& raw, bool colour);
    // Whether glyph() has been found to read font `font` (nothing is looked
    // up or compared here: false while it is being compared).
    [[nodiscard]] bool reads(int font) const {
        return std::size_t(font) < fonts_.size() && fonts_[std::size_t(font)] && fonts_[std::size_t(font)]->usable;
    }
    // The same for each request, read on several threads when there are many.
    [[nodiscard]] std::vector<std::optional<Image>> glyphs(const std::vector<Request>& requests);

    // How font `font` is read from its file: null while it is being
    // compared (the first ask starts that), or when Qt draws it.
    [[nodiscard]] const FontFileReading* readingOf(int font, const QRawFont& raw, bool colour);
    // Whether font `font`, or any font, is being compared now: `compared`
    // comes once it is back.
    [[nodiscard]] bool comparing(int font) const {
        const std::size_t at = std::size_t(font);
        return at < fonts_.size() && !fonts_[at] && waits_[at].held();
    }
    [[nodiscard]] bool comparingAny() const;
    // Whether font `font` was asked about already: its reading is known or
    // being compared. Asking about a font for the first time starts its
    // comparison.
    [[nodiscard]] bool asked(int font) const {
        const std::size_t at = std::size_t(font);
        return at < fonts_.size() && (fonts_[at] || waits_[at].held());
    }
    // One glyph to read on another thread: how its font is read, copied, so
    // the reading owns all it uses.
    struct Copied {
        FontFileReading font;
        quint32 glyph = 0;
        bool colour = false;
    };
    // Reads `glyphs` on the glyph reading thread and the helpers, which
    // keep their faces open from one call to the next (a thread's first
    // load from a face takes milliseconds), and waits for them. Any thread;
    // what the main thread calls to leave the reading to others.
    [[nodiscard]] static std::vector<std::optional<Image>> readOnReadingThread(const std::vector<Copied>& glyphs);

    // The faces each reading thread keeps open, the most recently used;
    // more close the one used longest ago.
    static constexpr std::size_t facesPerThread = 12;
    // Faces open now on every thread, and on the calling one (for tests).
    [[nodiscard]] static std::size_t openFaces();
    [[nodiscard]] static std::size_t openFacesOnThisThread();
    // Glyphs read from font files on the calling thread so far (for tests).
    [[nodiscard]] static std::size_t readsOnThisThread();

    // How one font is read (internal; public for the reading threads).
    using Font = FontFileReading;

private:
    // How font `font` is read; null while it is being compared.
    const Font* fontFor(int font, const QRawFont& raw, bool colour);

    FontComparisons& comparisons_;
    std::function<void()> compared_;
    std::vector<const Font*> fonts_;  // by font index; null until found
    std::vector<Scheduler::Ticket> waits_;  // by font index: held while it is being compared
};

} // namespace zorvik
