#include "terminalview/FontFileGlyphs.h"

#include "terminalview/GlyphAlone.h"
#include "terminalview/TerminalFont.h"

#include "platform/parallel/ParallelWork.h"

#include <QByteArray>
#include <QTransform>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <cmath>
#include <cstring>
#include <list>
#include <tuple>

namespace zorvik {

namespace {

// Faces open on all threads, and on this one.
std::atomic<std::size_t> facesOpen{0};
thread_local std::size_t facesOpenHere = 0;
// Glyphs read for the atlas on this thread (not those comparing reads).
thread_local std::size_t readsHere = 0;

// Each thread's font library and the faces it used last: a face is used by
// one thread at a time. A face is kept per file, face index and size, at
// most FontFileGlyphs::facesPerThread of them: opening another closes the
// one used longest ago, so zooming through sizes or meeting many fonts does
// not grow a thread's memory. All go when the thread ends.
class ThreadFaces {
public:
    ThreadFaces() {
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }
    ~ThreadFaces() {
        while (!faces_.empty())
            dropOldest();
        if (library_)
            FT_Done_FreeType(library_);
    }
    ThreadFaces(const ThreadFaces&) = delete;
    ThreadFaces& operator=(const ThreadFaces&) = delete;

    [[nodiscard]] FT_Library library() const { return library_; }
    // The face of `font` at its size; null when it cannot be opened. Valid
    // until this thread's next call.
    FT_Face faceOf(const FontFileGlyphs::Font& font) {
        const Key key{font.file, font.faceIndex, font.strike, font.size};
        if (auto it = std::find_if(faces_.begin(), faces_.end(), [&](const Kept& k) { return k.key == key; });
            it != faces_.end()) {
            faces_.splice(faces_.begin(), faces_, it);
            return it->face;
        }
        FT_Face face = nullptr;
        if (library_ && FT_New_Face(library_, font.file.constData(), font.faceIndex, &face) == 0) {
            const FT_Error sized = font.strike >= 0 ? FT_Select_Size(face, font.strike)
                                                    : FT_Set_Char_Size(face, 0, FT_F26Dot6(font.size), 0, 0);
            if (sized != 0) {
                FT_Done_Face(face);
                face = nullptr;
            }
        }
        if (faces_.size() >= FontFileGlyphs::facesPerThread)
            dropOldest();
        // A face that cannot be opened is remembered too, so it is not tried
        // for every glyph.
        faces_.push_front({key, face});
        if (face) {
            ++facesOpen;
            ++facesOpenHere;
        }
        return face;
    }

private:
    using Key = std::tuple<QByteArray, int, int, long>;
    struct Kept {
        Key key;
        FT_Face face;
    };
    void dropOldest() {
        if (FT_Face face = faces_.back().face) {
            FT_Done_Face(face);
            --facesOpen;
            --facesOpenHere;
        }
        faces_.pop_back();
    }

    FT_Library library_ = nullptr;
    std::list<Kept> faces_;  // the most recently used first
};

ThreadFaces& threadFaces() {
    thread_local ThreadFaces faces;
    return faces;
}

// Whole pixels from the font library's 26.6 fixed point.
constexpr long floorPixels(long v) { return v >= 0 ? v >> 6 : -((-v + 63) >> 6); }
constexpr long ceilPixels(long v) { return -floorPixels(-v); }

// The files fontconfig lists for a family.
std::vector<std::pair<QByteArray, int>> filesOf(const QString& family) {
    std::vector<std::pair<QByteArray, int>> files;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            files.emplace_back(QByteArray(reinterpret_cast<const char*>(file)), index);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

// Whether `face` holds the same 'head' table as `raw`: the same file.
bool sameFont(FT_Face face, const QRawFont& raw) {
    const QByteArray head = raw.fontTable("head");
    FT_ULong length = 0;
    if (head.isEmpty() || FT_Load_Sfnt_Table(face, TTAG_head, 0, nullptr, &length) != 0 ||
        length != FT_ULong(head.size()))
        return false;
    QByteArray own(qsizetype(length), '\0');
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, reinterpret_cast<FT_Byte*>(own.data()), &length) != 0)
        return false;
    return own == head;
}

// A canvas for one glyph: room for a few ems around its origin.
struct Canvas {
    QImage image;
    QPoint origin;
};
Canvas canvasFor(const QRawFont& raw) {
    const int em = std::max(4, int(std::ceil(raw.pixelSize())));
    Canvas c{QImage(4 * em, 3 * em, QImage::Format_ARGB32_Premultiplied), QPoint(em, 2 * em)};
    c.image.fill(Qt::transparent);
    return c;
}

// Glyph `glyph` as Qt's text drawing puts it on a transparent image.
QImage drawnByQt(const QRawFont& raw, quint32 glyph, bool colour) {
    Canvas c = canvasFor(raw);
    drawGlyphAlone(c.image, c.origin, 1, raw, glyph, colour);
    return c.image;
}

// A read glyph put on the same image as drawnByQt's; null when it does
// not fit.
QImage placedOnCanvas(const QRawFont& raw, const FontFileGlyphs::Image& read, bool colour) {
    Canvas c = canvasFor(raw);
    const QImage image = read.image.convertToFormat(colour ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Alpha8);
    const QRect at(c.origin + read.topLeft, image.size());
    if (!image.isNull() && !c.image.rect().contains(at))
        return QImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = colour ? reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]
                                      : qPremultiply(qRgba(255, 255, 255, image.constScanLine(y)[x]));
            c.image.setPixel(at.topLeft() + QPoint(x, y), pixel);
        }
    return c.image;
}

// One glyph read with `flags`: a coverage image of the box its hinted
// metrics give, or a colour bitmap scaled by `scale`.
std::optional<FontFileGlyphs::Image> load(FT_Face face, quint32 glyph, FT_Int32 flags, bool colour, qreal scale) {
    if (FT_Load_Glyph(face, glyph, flags) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    FontFileGlyphs::Image out;
    if (colour) {
        if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
            return std::nullopt;
        const FT_Bitmap& b = slot->bitmap;
        // Premultiplied BGRA bytes are premultiplied ARGB words here.
        QImage image(b.buffer, int(b.width), int(b.rows), b.pitch, QImage::Format_ARGB32_Premultiplied);
        out.image = (scale == 1 ? image.copy() : image.transformed(QTransform::fromScale(scale, scale), Qt::SmoothTransformation))
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        out.topLeft = QPoint(int(std::floor(slot->bitmap_left * scale)), int(std::floor(-slot->bitmap_top * scale)));
        return out;
    }
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    const FT_Glyph_Metrics& m = slot->metrics;
    const long left = floorPixels(m.horiBearingX), right = ceilPixels(m.horiBearingX + m.width);
    const long top = ceilPixels(m.horiBearingY), bottom = floorPixels(m.horiBearingY - m.height);
    const int width = int(right - left), height = int(top - bottom);
    out.topLeft = QPoint(int(left), int(-top));
    if (width <= 0 || height <= 0)
        return out;
    out.image = QImage(width, height, QImage::Format_Alpha8);
    out.image.fill(0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = int(out.image.bytesPerLine());
    bitmap.buffer = out.image.bits();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    FT_Outline_Translate(&slot->outline, -left * 64, -bottom * 64);
    if (FT_Outline_Get_Bitmap(slot->library, &slot->outline, &bitmap) != 0)
        return std::nullopt;
    return out;
}

// How `raw` is read from its file: found by comparing some glyphs read with
// each set of loading options against Qt's drawing of them. On any thread,
// with that thread's own copy of the font.
FontFileReading compareWithQt(const QRawFont& raw, bool colour) {
    FontFileReading font;
    ThreadFaces& faces = threadFaces();
    // Without a 'head' table there is no file to find (Qt's stand-in for
    // characters no font has draws boxes, and has no family to look for).
    if (!faces.library() || raw.fontTable("head").isEmpty())
        return font;
    for (const auto& [file, faceIndex] : filesOf(raw.familyName())) {
        FT_Face face = nullptr;
        if (FT_New_Face(faces.library(), file.constData(), faceIndex, &face) != 0)
            continue;
        const bool same = sameFont(face, raw);
        const bool scalable = FT_IS_SCALABLE(face);
        std::vector<qreal> strikes;  // a bitmap font's: its pixels per em, its height
        if (same && !scalable && face->num_fixed_sizes > 0) {
            // The strike nearest the size, a larger one before a smaller.
            const qreal pixelSize = raw.pixelSize();
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                const qreal was = face->available_sizes[best].y_ppem / 64.0, is = face->available_sizes[i].y_ppem / 64.0;
                if ((was < pixelSize && is > was) || (is >= pixelSize && is < was))
                    best = i;
            }
            font.strike = best;
            strikes = {face->available_sizes[best].y_ppem / 64.0, qreal(face->available_sizes[best].height)};
        }
        FT_Done_Face(face);
        if (!same || (!scalable && strikes.empty()))
            continue;
        font.file = file;
        font.faceIndex = faceIndex;
        font.size = std::lround(raw.pixelSize() * 64);
        // The scales Qt may draw a bitmap font's images at: its size over
        // the strike's, in 1/64 steps or not.
        std::vector<qreal> scales{1};
        if (!scalable) {
            scales.clear();
            for (const qreal strike : strikes) {
                const qreal exact = raw.pixelSize() / strike;
                scales.insert(scales.end(), {std::round(exact * 64) / 64, std::floor(exact * 64) / 64, exact});
            }
        }
        FT_Face probeFace = faces.faceOf(font);
        if (!probeFace)
            return font;
        const std::vector<FT_Int32> flagSets =
            colour ? std::vector<FT_Int32>{FT_LOAD_COLOR}
                   : std::vector<FT_Int32>{FT_LOAD_TARGET_LIGHT, FT_LOAD_NO_HINTING, FT_LOAD_TARGET_NORMAL,
                                           FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT,
                                           FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL};
        // Glyphs of curves, slants and bitmaps to compare with Qt's.
        std::vector<quint32> probes;
        for (const char32_t cp : {U'a', U'@', U'g', U'\u4e2d', U'\uac00', U'\U0001F600', U'\U0001F389'})
            if (const quint32 g = glyphIndexOf(raw, cp); g != 0 && probes.size() < 3)
                probes.push_back(g);
        std::vector<QImage> expected;
        for (const quint32 g : probes)
            expected.push_back(drawnByQt(raw, g, colour));
        for (const FT_Int32 flags : flagSets) {
            for (const qreal scale : scales) {
                bool same = !probes.empty();
                for (std::size_t i = 0; i < probes.size() && same; ++i)
                    if (const std::optional<FontFileGlyphs::Image> read = load(probeFace, probes[i], flags, colour, scale))
                        same = placedOnCanvas(raw, *read, colour) == expected[i];
                    else
                        same = false;
                if (same) {
                    font.usable = true;
                    font.loadFlags = flags;
                    font.colourScale = scale;
                    return font;
                }
            }
        }
        return font;
    }
    return font;
}

} // namespace

const FontFileGlyphs::Font* FontFileGlyphs::fontFor(int index, const QRawFont& raw, bool colour) {
    const std::size_t at = std::size_t(index);
    if (at >= fonts_.size()) {
        fonts_.resize(at + 1, nullptr);
        waits_.resize(at + 1);
    }
    // Still being compared: asked about again only once the finding is
    // back, not for every glyph meanwhile (naming a font reads its tables).
    if (!fonts_[at] && waits_[at].held())
        return nullptr;
    if (!fonts_[at])
        fonts_[at] = comparisons_.reading(raw, colour, [colour](const QRawFont& own) { return compareWithQt(own, colour); },
                                          waits_[at], [this, at] {
                                              waits_[at] = {};
                                              if (compared_)
                                                  compared_();
                                          });
    return fonts_[at];
}

bool FontFileGlyphs::comparingAny() const {
    for (std::size_t at = 0; at < fonts_.size(); ++at)
        if (comparing(int(at)))
            return true;
    return false;
}

std::optional<FontFileGlyphs::Image> FontFileGlyphs::glyph(int font, quint32 glyph, const QRawFont& raw, bool colour) {
    const Font* f = fontFor(font, raw, colour);
    if (!f || !f->usable)
        return std::nullopt;
    ++readsHere;
    FT_Face face = threadFaces().faceOf(*f);
    return face ? load(face, glyph, f->loadFlags, colour, f->colourScale) : std::nullopt;
}

std::size_t FontFileGlyphs::openFaces() { return facesOpen.load(); }
std::size_t FontFileGlyphs::openFacesOnThisThread() { return facesOpenHere; }
std::size_t FontFileGlyphs::readsOnThisThread() { return readsHere; }

namespace {

// Reads glyph i of `count` (its font's reading, index and colour given by
// `glyphOf`; a null reading is left unread) into `out`, on the calling
// thread and, when there are many, on the helpers too.
template <class GlyphOf>
void readInSlices(std::size_t count, const GlyphOf& glyphOf, std::vector<std::optional<FontFileGlyphs::Image>>& out) {
    out.assign(count, std::nullopt);
    const auto read = [&](std::size_t i) {
        const auto [font, glyph, colour] = glyphOf(i);
        if (!font || !font->usable)
            return;
        ++readsHere;
        if (FT_Face face = threadFaces().faceOf(*font))
            out[i] = load(face, glyph, font->loadFlags, colour, font->colourScale);
    };
    // In slices of a few glyphs, so a helper's wake-up is shared; a colour
    // glyph (an image decoded and scaled, milliseconds) is a slice alone,
    // so that no thread, the calling one included, is left with several
    // while the others have none.
    constexpr std::size_t kSlice = 8;
    std::vector<std::size_t> slices;
    std::size_t cost = 0, total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t glyphCost = std::get<2>(glyphOf(i)) ? kSlice : 1;
        if (cost > 0 && cost + glyphCost > kSlice) {
            slices.push_back(i);
            cost = 0;
        }
        cost += glyphCost;
        total += glyphCost;
    }
    slices.push_back(count);
    // A few plain glyphs are not worth waking the helpers for.
    constexpr std::size_t kAlone = 2 * kSlice;
    if (total < kAlone) {
        for (std::size_t i = 0; i < count; ++i)
            read(i);
    } else {
        ParallelWork::run(slices.size(), [&](std::size_t slice) {
            for (std::size_t i = slice == 0 ? 0 : slices[slice - 1]; i < slices[slice]; ++i)
                read(i);
        });
    }
}

// The thread glyphs are read on for the main thread, with the helpers:
// started on first use and kept until the process ends, so that the faces
// it opens stay open between readings. Jobs run one at a time, in the
// order given.
class ReadingThread {
public:
    // Never destroyed: the thread waits on it until the process ends.
    static ReadingThread& shared() {
        static ReadingThread* thread = new ReadingThread;
        return *thread;
    }

    // Runs `job` there and waits for it (here when no thread could be made).
    void run(const std::function<void()>& job) {
        if (!started_) {
            job();
            return;
        }
        bool done = false;
        std::unique_lock lock(mutex_);
        jobs_.push_back([&] {
            job();
            const std::lock_guard finished(mutex_);
            done = true;
            changed_.notify_all();
        });
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }

private:
    ReadingThread() {
        try {
            std::thread([this] { loop(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
        }
    }

    void loop() {
        pthread_setname_np(pthread_self(), "glyph.reading");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace

std::vector<std::optional<FontFileGlyphs::Image>> FontFileGlyphs::glyphs(const std::vector<Request>& requests) {
    for (const Request& r : requests)
        (void)fontFor(r.font, *r.raw, r.colour);
    // Known now (or being compared: left to the caller), and no longer moved.
    std::vector<const Font*> fonts;
    for (const Request& r : requests)
        fonts.push_back(fonts_[std::size_t(r.font)]);
    std::vector<std::optional<Image>> out;
    readInSlices(
        requests.size(), [&](std::size_t i) { return std::tuple(fonts[i], requests[i].glyph, requests[i].colour); },
        out);
    return out;
}

const FontFileReading* FontFileGlyphs::readingOf(int font, const QRawFont& raw, bool colour) {
    const Font* f = fontFor(font, raw, colour);
    return f && f->usable ? f : nullptr;
}

std::vector<std::optional<FontFileGlyphs::Image>> FontFileGlyphs::readOnReadingThread(const std::vector<Copied>& glyphs) {
    std::vector<std::optional<Image>> out;
    ReadingThread::shared().run([&] {
        readInSlices(
            glyphs.size(), [&](std::size_t i) { return std::tuple(&glyphs[i].font, glyphs[i].glyph, glyphs[i].colour); },
            out);
    });
    return out;
}

} // namespace zorvik
