#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QVariantAnimation;

namespace zorvik {

class AppConfig;

// The short confirmation that floats over the bottom of the sidebar while
// the store holds a toast text: a green check and the whole text, wrapped
// to as many lines as it needs (at most `maxLines`; beyond them the last
// line ends in "…" and the tooltip holds it whole). It slides up and fades
// in when a text arrives, and back out when it is cleared.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int insetX = 10;
    static constexpr int insetBottom = 12;
    static constexpr int animationMs = 150;
    static constexpr int maxLines = 5;

    // Placed over the bottom edge of `column`, following its size.
    ToastView(AppConfig& config, QWidget* column);

    // Shows the text, or goes away with none.
    void setText(const std::optional<std::string>& text);
    const QString& text() const { return text_; }
    // Whether a text is shown or arriving (false while it leaves).
    bool showing() const { return showing_; }
    // The text as drawn at the present width, its lines joined by line feeds.
    QString shownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QRectF contentRect() const;
    // The lines the text takes in a toast `width` wide.
    QStringList lines(double width) const;
    double textRoom(double width) const;

    AppConfig& config_;
    QString text_;
    bool showing_ = false;
    double presence_ = 0; // 0 away … 1 in place
    QVariantAnimation* animation_ = nullptr;
};

} // namespace zorvik
