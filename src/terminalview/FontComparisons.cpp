#include "terminalview/FontComparisons.h"

#include <utility>

namespace zorvik {

FontComparisons::Key FontComparisons::keyOf(const QRawFont& raw, bool colour) {
    QByteArray name = raw.fontTable("name"), head = raw.fontTable("head");
    const std::size_t alone = name.isEmpty() && head.isEmpty() ? std::size_t(qHash(raw)) : 0;
    return {std::move(name), std::move(head),       raw.pixelSize(), raw.weight(), int(raw.style()),
            int(raw.hintingPreference()), colour, alone};
}

template <class Found>
const Found& FontComparisons::remembered(std::map<Key, Found>& kept, Key key, const std::function<Found()>& compare) {
    if (auto it = kept.find(key); it != kept.end())
        return it->second;
    ++made_;
    return kept.emplace(std::move(key), compare()).first->second;
}

const FontFileReading& FontComparisons::reading(const QRawFont& raw, bool colour,
                                                const std::function<FontFileReading()>& compare) {
    return remembered(readings_, keyOf(raw, colour), compare);
}

const FontMaskDrawing& FontComparisons::maskDrawing(const QRawFont& raw, const std::function<FontMaskDrawing()>& compare) {
    return remembered(maskDrawings_, keyOf(raw, false), compare);
}

} // namespace zorvik
