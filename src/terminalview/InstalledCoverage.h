#pragma once

namespace zorvik {

// Whether any installed font has a glyph for a character: the union of the
// character sets fontconfig lists for every font, the system's and those
// the application added. A character none has is drawn by Qt as its
// primary font's missing-glyph box, which the text layout only finds after
// opening every fallback font in turn (tens of milliseconds the first time
// in each style); asked here it costs a bit lookup. The union is made on
// the first ask (a fraction of a millisecond from fontconfig's cache) and
// again when fonts were added since. Process-wide; main thread only.
[[nodiscard]] bool anyInstalledFontHas(char32_t cp);

} // namespace zorvik
