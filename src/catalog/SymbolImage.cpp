#include "catalog/SymbolImage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

// The resources live in a static library: nothing references their
// registration object unless it is initialised by name.
static void initSymbolResources() { Q_INIT_RESOURCE(zorvik_symbols); }

namespace zorvik {
namespace {

void ensureResources() {
    static std::once_flag once;
    std::call_once(once, initSymbolResources);
}

// Symbol names are dotted words; anything with a path separator would
// reach outside the symbol folder.
QString symbolPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return QString();
    return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

QString markPath(AgentKind kind) {
    const std::string_view v = toString(kind);
    return QStringLiteral(":/agentmarks/") + QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())) +
           QStringLiteral(".svg");
}

// A parsed file, kept per thread: the renderer is a QObject and parsing
// each repaint would be wasteful.
QSvgRenderer* renderer(const QString& path) {
    thread_local std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> cache;
    const std::string key = path.toStdString();
    auto it = cache.find(key);
    if (it == cache.end()) {
        ensureResources();
        std::unique_ptr<QSvgRenderer> r;
        if (!path.isEmpty() && QFile::exists(path)) {
            r = std::make_unique<QSvgRenderer>(path);
            if (!r->isValid())
                r.reset();
        }
        it = cache.emplace(key, std::move(r)).first;
    }
    return it->second.get();
}

QImage draw(QSvgRenderer* r, QSize size) {
    if (!r || size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return image;
}

// Ink is how dark and opaque a pixel is: black gives full ink, white and
// transparency give none. The result is `color` with that coverage.
void tint(QImage& image, const QColor& color) {
    const QRgb c = color.rgba();
    const int cr = qRed(c), cg = qGreen(c), cb = qBlue(c), ca = qAlpha(c);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = qUnpremultiply(line[x]);
            const int ink = qAlpha(px) * (255 - qGray(px)) / 255;
            const int a = ink * ca / 255;
            line[x] = qPremultiply(qRgba(cr, cg, cb, a));
        }
    }
}

} // namespace

namespace SymbolImage {

std::vector<std::string> names() {
    ensureResources();
    std::vector<std::string> out;
    const QDir dir(QStringLiteral(":/symbols"));
    for (const QString& file : dir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        out.push_back(file.chopped(4).toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

bool exists(std::string_view name) {
    ensureResources();
    const QString path = symbolPath(name);
    return !path.isEmpty() && QFile::exists(path);
}

QImage render(std::string_view name, QSize size, const QColor& color) {
    QImage image = draw(renderer(symbolPath(name)), size);
    if (!image.isNull())
        tint(image, color);
    return image;
}

} // namespace SymbolImage

namespace AgentMarks {

bool isTemplate(AgentKind kind) { return kind == AgentKind::codex; }

QImage markImage(AgentKind kind, QSize size, const QColor& textColor) {
    QImage image = draw(renderer(markPath(kind)), size);
    if (!image.isNull() && isTemplate(kind))
        tint(image, textColor);
    return image;
}

} // namespace AgentMarks
} // namespace zorvik
