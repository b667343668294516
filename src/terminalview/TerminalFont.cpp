#include "terminalview/TerminalFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

constexpr const char* kEmojiFamily = "Noto Color Emoji";

} // namespace

quint32 glyphIndexOf(const QRawFont& raw, char32_t cp) {
    QChar chars[2];
    int n = 1;
    if (cp > 0xFFFF) {
        chars[0] = QChar::highSurrogate(cp);
        chars[1] = QChar::lowSurrogate(cp);
        n = 2;
    } else {
        chars[0] = QChar(char16_t(cp));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!raw.glyphIndexesForChars(chars, n, glyphs, &count) || count < 1) return 0;
    return glyphs[0];
}

const QStringList& TerminalFont::iconFamilies() {
    static const QStringList families = [] {
        QStringList symbols, others;
        for (const QString& family : QFontDatabase::families()) {
            if (family.startsWith(QLatin1String("Symbols Nerd Font")))
                symbols << family;
            else if (family.contains(QLatin1String(" Nerd Font")) || family.endsWith(QLatin1String(" NF")) ||
                     family == QLatin1String("PowerlineSymbols"))
                others << family;
        }
        std::sort(symbols.begin(), symbols.end());
        std::sort(others.begin(), others.end());
        return symbols + others;
    }();
    return families;
}

TerminalFont::TerminalFont(const QFont& base) {
    for (int v = 0; v < 4; ++v) {
        QFont f = base;
        f.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        f.setKerning(false);
        // A prompt's powerline and icon glyphs, emoji and CJK come from the
        // known fonts in a fixed order, not from whatever the system's
        // fallback happens to pick first.
        QStringList families = f.families();
        if (families.isEmpty()) families << f.family();
        for (const char* fallback : fallbackFamilies) {
            if (!families.contains(QLatin1String(fallback))) families << QLatin1String(fallback);
            if (fallback == fallbackFamilies.front())
                for (const QString& icons : iconFamilies())
                    if (!families.contains(icons)) families << icons;
        }
        f.setFamilies(families);
        if (v & Bold) f.setWeight(QFont::Bold);
        if (v & Italic) f.setItalic(true);
        fonts_[size_t(v)] = f;
        raw_[size_t(v)] = QRawFont::fromFont(f);
    }
    emoji_ = fonts_[0];
    emoji_.setFamilies(QStringList{QLatin1String(kEmojiFamily)} + fonts_[0].families());
    QFontMetricsF fm(fonts_[0]);
    const qreal advance = fm.horizontalAdvance(QLatin1Char('M'));
    metrics_.width = std::max(1, int(std::lround(advance)));
    const int ascent = int(std::ceil(fm.ascent()));
    const int descent = int(std::ceil(fm.descent()));
    metrics_.baseline = std::max(1, ascent);
    metrics_.height = std::max(2, ascent + descent);
    metrics_.lineWidth = std::max(1, int(std::lround(fm.lineWidth())));
    metrics_.underlineOffset = std::clamp(int(std::lround(fm.underlinePos())), 1, std::max(1, descent - metrics_.lineWidth));
    metrics_.strikeOffset = std::max(1, int(std::lround(fm.strikeOutPos())));
    for (auto& table : ascii_) table.fill(~0u);
}

quint32 TerminalFont::glyph(char32_t cp, Variant v) const {
    if (cp < 128) {
        quint32& g = ascii_[size_t(v)][cp];
        if (g == ~0u) g = glyphIndexOf(raw_[size_t(v)], cp);
        return g;
    }
    auto& map = other_[size_t(v)];
    auto it = map.find(cp);
    if (it != map.end()) return it->second;
    quint32 g = glyphIndexOf(raw_[size_t(v)], cp);
    map.emplace(cp, g);
    return g;
}

} // namespace zorvik
