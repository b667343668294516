#pragma once

#include "models/WindowState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QVariantAnimation;

namespace zorvik {

class AppConfig;

// The short message that floats over the foot of the session list while
// the store holds a toast text: a green check for something done, a red
// cross for something that failed, and the whole text wrapped to as many
// lines as it needs. It stands above the banners under the list (the
// set-up banner, the update banner), so it never covers what they say.
// Only a text taller than the column leaves room for ends its last line
// in "…" (the tooltip holds it whole). It slides up and fades in when a
// text arrives, and back out when it is cleared.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int insetX = 10;
    static constexpr int insetBottom = 12;
    static constexpr int animationMs = 150;
    // Room the toast leaves above itself, for the sidebar's header.
    static constexpr int headroom = 48;

    // Placed over the bottom edge of `over`, a part of `column` (the
    // session list), as wide as the column; follows both as they change.
    ToastView(AppConfig& config, QWidget* column, QWidget* over);
    // Stops watching the column and the list before it starts to go.
    ~ToastView() override;

    // Shows the text with its tone's mark, or goes away with none.
    void setText(const std::optional<std::string>& text, ToastTone tone);
    const QString& text() const { return text_; }
    ToastTone tone() const { return tone_; }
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

    // The most lines there is room for above the toast's foot.
    int maxLines() const;
    // Where the toast's foot stands in the column: the bottom of `over`,
    // less the inset.
    int foot() const;

    AppConfig& config_;
    QPointer<QWidget> over_; // a sibling: it may go first as the column goes
    QString text_;
    ToastTone tone_ = ToastTone::done;
    bool showing_ = false;
    double presence_ = 0; // 0 away … 1 in place
    QVariantAnimation* animation_ = nullptr;
};

} // namespace zorvik
