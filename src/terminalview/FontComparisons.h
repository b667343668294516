#pragma once

#include "platform/Scheduler.h"

#include <QByteArray>
#include <QFont>
#include <QRawFont>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace zorvik {

// How one font's glyphs are read straight from its file (FontFileGlyphs).
struct FontFileReading {
    bool usable = false;   // read so; else Qt draws the font's glyphs
    QByteArray file;
    int faceIndex = 0;
    int strike = -1;       // a bitmap font's selected size; -1: scalable, set to `size`
    long size = 0;         // 26.6 pixels
    int loadFlags = 0;
    qreal colourScale = 1; // a colour font's bitmaps, scaled to its size
};

// Whether Qt draws a font's glyphs by blending coverage masks, on an image
// and on a widget (GlyphAtlas::drawnAsMasks).
struct FontMaskDrawing {
    bool onImages = true;
    bool onWidgets = true;
};

// What comparing a font with Qt's own drawing found: how its glyphs are
// read from its file, and whether Qt draws them as masks. A comparison
// draws and reads a few glyphs, milliseconds a font; kept here per font and
// size, each is made once for all the views given the same object, however
// many ask for it at once. The composition root makes one and hands it to
// every terminal view it makes (a renderer given none keeps its own).
// Holds a few dozen bytes per font and size met.
//
// Given a scheduler, a reading's comparison runs off the main thread, on a
// lane of the scheduler's (one thread for all, not one started per
// comparison, which would cost the asker up to a millisecond): the first ask
// starts it and finds nothing, and the asker is told on the main thread
// when the finding is there (meanwhile it draws the font as Qt does, which
// is what the comparison compares with). The comparing thread opens a copy
// of the font of its own (Qt's font objects are used by one thread at a
// time); when the copy is not the same font, the comparison finds what
// leaves the drawing to Qt. Without a scheduler a comparison runs at once,
// on the asking thread. Its end waits for the comparisons running on other
// threads (a few milliseconds each: they use Qt's fonts, which end with
// the application) and starts no more. Main (painting) thread only.
class FontComparisons {
public:
    explicit FontComparisons(std::shared_ptr<Scheduler> scheduler = {});
    ~FontComparisons();
    FontComparisons(const FontComparisons&) = delete;
    FontComparisons& operator=(const FontComparisons&) = delete;

    // How a comparison is made on the font it is given (the asker's own,
    // or the comparing thread's copy). It owns what it uses, and reaches
    // no asker: it may run on another thread.
    template <class Found>
    using Compare = std::function<Found(const QRawFont& font)>;

    // What comparing `raw` (`colour`: drawn as a colour font) found: made
    // by `compare` only the first time this font at this size is asked
    // for. Null while the comparison runs: `ready` is then called on the
    // main thread once it is back, while `wait` (handed over by the asker)
    // is held; while it is held, asking again adds no second waiter (the
    // asker lets go of it in `ready`). The finding stays valid while this
    // object lives.
    const FontFileReading* reading(const QRawFont& raw, bool colour, const Compare<FontFileReading>& compare,
                                   Scheduler::Ticket& wait, std::function<void()> ready);
    // Whether Qt draws `raw`'s glyphs as masks: compared at once, on the
    // asking thread, the first time (drawn otherwise meanwhile, the frame
    // would not be the one the finding gives).
    const FontMaskDrawing& maskDrawing(const QRawFont& raw, const Compare<FontMaskDrawing>& compare);

    // Comparisons started so far, and those running now (for tests and
    // benchmarks).
    [[nodiscard]] std::int64_t made() const;
    [[nodiscard]] std::size_t running() const;

    // A font as Qt opened it: its file's 'name' table (family and style)
    // and 'head' table, size, weight, slant, hinting, and whether it is
    // drawn in colour. Read from the tables, not asked of the font: Qt's
    // stand-in for characters no font has, whose boxes it draws, has no
    // family to give. A font without those tables is told apart by Qt's
    // own font object. Also what glyph images are shared by (SharedGlyphs).
    using Key = std::tuple<QByteArray, QByteArray, qreal, int, int, int, bool, std::size_t>;
    static Key keyOf(const QRawFont& raw, bool colour);

    // What another thread opens a copy of a font from, and the copy: the
    // same family, weight, slant and hinting at the same size. The copy
    // is invalid when what opens is not the font described (another face,
    // size or style). open() may run on any thread.
    struct FontCopy {
        QString family;
        int weight = 0;
        QFont::Style style = QFont::StyleNormal;
        QFont::HintingPreference hinting = QFont::PreferDefaultHinting;
        qreal pixels = 0;  // the size; opened in points at the resolution Qt's fonts are made for
        Key key;
        [[nodiscard]] QRawFont open() const;
    };

private:
    struct State;

    std::shared_ptr<Scheduler> scheduler_;
    std::unique_ptr<Scheduler::Lane> lane_;  // null without a scheduler; goes before it
    std::shared_ptr<State> state_;
    struct Flight;
    std::shared_ptr<Flight> flight_;
};

} // namespace zorvik
