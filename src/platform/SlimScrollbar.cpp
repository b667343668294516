#include "platform/SlimScrollbar.h"

namespace zorvik::SlimScrollbar {
namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

QString styleSheet(const QColor& trough, const QColor& handle, const QColor& hover) {
    return QStringLiteral("QScrollBar:vertical{background:%1;width:%4px;margin:0;border:none;}"
                          "QScrollBar::handle:vertical{background:%2;border-radius:3px;min-height:24px;margin:2px;}"
                          "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{background:%3;}"
                          "QScrollBar::handle:vertical:disabled{background:transparent;}"
                          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;}"
                          "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
        .arg(rgba(trough), rgba(handle), rgba(hover))
        .arg(width);
}

} // namespace zorvik::SlimScrollbar
