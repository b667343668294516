#pragma once

#include <QFont>
#include <QRawFont>
#include <QStringList>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace zorvik {

// The glyph a font gives one code point, 0 when it has none.
[[nodiscard]] quint32 glyphIndexOf(const QRawFont& raw, char32_t cp);

// The cell grid a font gives: whole pixels, so cells line up exactly and a
// fractional advance never accumulates drift across a row.
struct CellMetrics {
    int width = 8;
    int height = 16;
    int baseline = 12;         // from the cell's top
    int underlineOffset = 2;   // below the baseline
    int lineWidth = 1;         // underline, strikethrough and light box lines
    int strikeOffset = 4;      // above the baseline
};

// The terminal's font in its four styles, with glyph lookups cached: most
// cells are drawn as positioned glyph runs of the primary font, and only
// characters it lacks take the slower text path with font fallback.
class TerminalFont {
public:
    explicit TerminalFont(const QFont& font);

    // The families tried, in order, for characters the terminal's own font
    // lacks: the bundled monospace font, the powerline symbols and the icon
    // font of common prompts (Debian's fonts-powerline, fonts-font-awesome),
    // colour emoji, then CJK. The system's own fallback comes after them.
    static constexpr std::array<const char*, 5> fallbackFamilies = {
        "DejaVu Sans Mono", "PowerlineSymbols", "FontAwesome", "Noto Color Emoji", "Droid Sans Fallback"};
    // The installed families that carry a prompt's Nerd Font icons (the
    // icon-only "Symbols Nerd Font" first, then any "… Nerd Font" or
    // "… NF"), tried after the bundled font whatever the terminal's own
    // family is: the system's fallback does not look for private-use icons.
    // Read once per process. Main thread.
    static const QStringList& iconFamilies();

    enum Variant : int { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
    static Variant variant(bool bold, bool italic) { return Variant((bold ? 1 : 0) | (italic ? 2 : 0)); }

    [[nodiscard]] const QFont& font(Variant v = Regular) const { return fonts_[size_t(v)]; }
    [[nodiscard]] const QRawFont& rawFont(Variant v) const { return raw_[size_t(v)]; }
    // The colour emoji font first, for text asking for emoji presentation.
    [[nodiscard]] const QFont& emojiFont() const { return emoji_; }
    [[nodiscard]] const CellMetrics& metrics() const { return metrics_; }
    // The primary font's glyph for a character; 0 when it has none.
    [[nodiscard]] quint32 glyph(char32_t cp, Variant v) const;

private:
    std::array<QFont, 4> fonts_;
    std::array<QRawFont, 4> raw_;
    QFont emoji_;
    CellMetrics metrics_;
    mutable std::array<std::array<quint32, 128>, 4> ascii_{};
    mutable std::array<std::unordered_map<char32_t, quint32>, 4> other_;
};

} // namespace zorvik
