/*
 * Makes the interface's fonts, labels and text buttons. The shared steps (text, parent, name,
 * font) sit in one template, and each public function adds only what its kind of widget needs.
 */
#include "ui/kit/TextWidgets.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace zorvik {
namespace {

// `Widget` needs a constructor taking the text and then the parent, as QLabel and QPushButton
// have.
template <class Widget>
Widget* textWidget(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    auto* w = new Widget(text, parent);
    if (name)
        w->setObjectName(name);
    w->setFont(font);
    return w;
}

} // namespace

QFont interfaceFont(double size, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    // Qt takes whole pixel sizes, so 12.6 becomes 13; a size that rounds to 0 is not valid for
    // QFont.
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setWeight(weight);
    return f;
}

QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    auto* l = textWidget<QLabel>(parent, text, font, name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* centredLabel(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    QLabel* l = plainLabel(parent, text, font, name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

QPushButton* textButton(QWidget* parent, const QString& text, const QFont& font, const char* name) {
    auto* b = textWidget<QPushButton>(parent, text, font, name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace zorvik
