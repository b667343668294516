#include "terminalview/FontComparisons.h"

#include <utility>

namespace zorvik {

FontComparisons::Key FontComparisons::keyOf(const QRawFont& raw, bool colour) {
    QByteArray name = raw.fontTable("name"), head = raw.fontTable("head");
    const std::size_t alone = name.isEmpty() && head.isEmpty() ? std::size_t(qHash(raw)) : 0;
    return {std::move(name), std::move(head),       raw.pixelSize(), raw.weight(), int(raw.style()),
            int(raw.hintingPreference()), colour, alone};
}

const FontFileReading& FontComparisons::reading(const QRawFont& raw, bool colour,
                                                const std::function<FontFileReading()>& compare) {
    Key key = keyOf(raw, colour);
    if (auto it = readings_.find(key); it != readings_.end())
        return it->second;
    ++made_;
    return readings_.emplace(std::move(key), compare()).first->second;
}

const FontMaskDrawing& FontComparisons::maskDrawing(const QRawFont& raw, const std::function<FontMaskDrawing()>& compare) {
    Key key = keyOf(raw, false);
    if (auto it = maskDrawings_.find(key); it != maskDrawings_.end())
        return it->second;
    ++made_;
    return maskDrawings_.emplace(std::move(key), compare()).first->second;
}

} // namespace zorvik
