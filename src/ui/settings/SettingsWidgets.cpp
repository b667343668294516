#include "ui/settings/SettingsWidgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>

#include <map>

#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"

namespace zorvik::SettingsWidgets {
namespace {

constexpr int titleWidth = 170;

// A wrapping label that remembers its height for each width it was asked
// about until its text or font changes: the form's nested layouts ask the
// same question many times while they settle, and each answer would lay
// the whole text out again.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override {
        if (text() != text_ || font() != font_ || textFormat() != format_) {
            heights_.clear();
            text_ = text();
            font_ = font();
            format_ = textFormat();
        }
        const auto found = heights_.find(width);
        if (found != heights_.end())
            return found->second;
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() > 16)
            heights_.clear();
        heights_.emplace(width, height);
        return height;
    }

private:
    mutable std::map<int, int> heights_;
    mutable QString text_;
    mutable QFont font_;
    mutable Qt::TextFormat format_ = Qt::AutoText;
};

void makeSecondary(QLabel* label) {
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.88);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace

QString literal(QString title) { return title.replace('&', QStringLiteral("&&")); }

QLabel* wrapping(const QString& text, QWidget* parent) {
    auto* label = new WrappingLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = wrapping(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    makeSecondary(label);
    return label;
}

QString markupToHtml(const QString& text) {
    QString html;
    // Each span opens at its mark and closes at the next same mark; a mark
    // left without its partner stands for itself.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '`' || c == '*') {
            const qsizetype end = text.indexOf(c, i + 1);
            if (end > i + 1) {
                const QString inner = text.mid(i + 1, end - i - 1).toHtmlEscaped();
                html += c == '`' ? "<code>" + inner + "</code>" : "<i>" + inner + "</i>";
                i = end;
                continue;
            }
        }
        html += QString(c).toHtmlEscaped();
    }
    return html;
}

QLabel* richCaption(const QString& text, QWidget* parent) {
    QLabel* label = caption({}, parent);
    label->setTextFormat(Qt::RichText);
    label->setText(markupToHtml(text));
    return label;
}

QLabel* monoValue(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(label->font().pointSizeF() * 0.88);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* labelled(const QString& title, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = rowLayout(row, {}, 8);
    auto* label = new QLabel(literal(title), row);
    label->setObjectName("rowTitle");
    label->setMinimumWidth(titleWidth);
    label->setBuddy(control);
    // Beside the control's first line, also when a note shows under it:
    // as tall as that line (the control's focus proxy, when it has one),
    // and at the top.
    const QWidget* first = control->focusProxy() ? control->focusProxy() : control;
    label->setMinimumHeight(first->sizeHint().height());
    line->addWidget(label, 0, Qt::AlignTop);
    control->setParent(row);
    line->addWidget(control, 1);
    return row;
}

namespace {
QPixmap symbolPixmap(const char* name, int size, const QColor& color) {
    return SymbolPixmaps::symbol(name, size, color, 2.0);
}

void drawSymbol(QWidget* target, const char* name, int size, const QColor& color) {
    target->setProperty("secondarySymbol", QString::fromLatin1(name));
    target->setProperty("secondarySymbolSize", size);
    const QPixmap pixmap = symbolPixmap(name, size, color);
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        // A greyed button shows a faint symbol: the style's own disabled
        // look of an already grey symbol would read as enabled.
        QColor faint = target->palette().color(QPalette::Disabled, QPalette::WindowText);
        faint.setAlphaF(0.35f);
        QIcon icon(pixmap);
        icon.addPixmap(symbolPixmap(name, size, faint), QIcon::Disabled);
        button->setIcon(icon);
        button->setIconSize(QSize(size, size));
    } else if (auto* label = qobject_cast<QLabel*>(target)) {
        label->setPixmap(pixmap);
    }
}

} // namespace

void setSecondarySymbol(QWidget* target, const char* name, int size) {
    drawSymbol(target, name, size, target->palette().color(QPalette::PlaceholderText));
}

void recolorSymbols(QWidget* root) {
    const QColor color = root->palette().color(QPalette::PlaceholderText);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant name = w->property("secondarySymbol");
        if (name.isValid())
            drawSymbol(w, name.toString().toLatin1().constData(), w->property("secondarySymbolSize").toInt(), color);
    }
}

QLabel* titleOf(QWidget* row) { return row->findChild<QLabel*>("rowTitle", Qt::FindDirectChildrenOnly); }

} // namespace zorvik::SettingsWidgets
