/*
 * Serves symbols and agent marks from one map shared by the whole process. Both public functions
 * build a key and hand cached() a render callback, which runs only when the key is new. Entries
 * are not evicted, so the map grows with each new combination.
 */
#include "ui/kit/SymbolPixmaps.h"

#include "catalog/SymbolImage.h"

#include <cmath>
#include <string>
#include <unordered_map>

namespace zorvik::SymbolPixmaps {
namespace {

std::unordered_map<std::string, QPixmap>& cache() {
    static std::unordered_map<std::string, QPixmap> pixmaps;
    return pixmaps;
}

// Size and ratio enter as rounded hundredths: 12 at ratio 1.5 gives 1200 and 150. The prefix keeps
// a symbol and a mark of the same name apart.
std::string key(std::string_view prefix, std::string_view name, double size, const QColor& color, double dpr) {
    std::string k(prefix);
    k += name;
    k += '|';
    k += std::to_string(std::lround(size * 100));
    k += '|';
    k += std::to_string(color.rgba());
    k += '|';
    k += std::to_string(std::lround(dpr * 100));
    return k;
}

template <class Render>
QPixmap cached(const std::string& k, double logicalSize, double dpr, Render&& render) {
    auto& c = cache();
    if (auto it = c.find(k); it != c.end())
        return it->second;
    // Never below one pixel, however small the size.
    const int px = std::max(1, static_cast<int>(std::lround(logicalSize * dpr)));
    QImage image = render(QSize(px, px));
    QPixmap pixmap;
    if (!image.isNull()) {
        pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(dpr);
    }
    // A null pixmap is stored too, so a failed render is not tried again.
    c.emplace(k, pixmap);
    return pixmap;
}

} // namespace

QPixmap symbol(std::string_view name, double logicalSize, const QColor& color, double dpr) {
    return cached(key("s:", name, logicalSize, color, dpr), logicalSize, dpr,
                  [&](QSize size) { return SymbolImage::render(name, size, color); });
}

QPixmap agentMark(AgentKind kind, double logicalSize, const QColor& textColor, double dpr) {
    return cached(key("a:", toString(kind), logicalSize, textColor, dpr), logicalSize, dpr,
                  [&](QSize size) { return AgentMarks::markImage(kind, size, textColor); });
}

} // namespace zorvik::SymbolPixmaps
