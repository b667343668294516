#pragma once

// Every text a widget tree draws, with the colour it is drawn in and what
// it is drawn over, read off the painting itself: the tree is painted once
// into a recorder that notes each run of text (its words, pen, opacity,
// place and clip, and the widget painting it), and once into an image, from
// which the colour around each text is read. Nothing is asked of the
// widgets: a label, a button, a style sheet, a row painted by hand and a
// placeholder all count the same.
#include "catalog/Contrast.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

struct DrawnText {
    QString text;
    QRectF box;     // where it stands in the root, visible part only
    QRectF whole;   // where all of it would stand; wider or taller than `box` when a clip cuts it
    QColor pen;     // with the painter's opacity in its alpha
    QColor behind;  // the colour most of its box shows
    QColor shown;   // the pen over what is behind it
    double ratio = 21;
    QString widget; // class and object name of the widget painting it
    bool enabled = true;
    // Words (a letter or a digit) must read at 4.5:1; a mark of symbols or
    // punctuation alone is a graphic, at 3:1.
    double minimum() const {
        for (const QChar c : text)
            if (c.isLetterOrNumber())
                return Contrast::textMinimum;
        return Contrast::edgeMinimum;
    }
    std::string describe() const {
        return "\"" + text.toStdString() + "\" in " + widget.toStdString() + " at " +
               std::to_string(int(box.x())) + "," + std::to_string(int(box.y())) + ": " + std::to_string(ratio) +
               ":1, " + shown.name().toStdString() + " on " + behind.name().toStdString();
    }
};

namespace drawn {

class Recorder final : public QPaintEngine {
public:
    struct Run {
        QString text;
        QRectF box;   // in device (root) coordinates, the visible part
        QRectF whole; // all of it
        QColor pen;
        QWidget* widget = nullptr;
    };
    std::vector<Run> runs;

    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override {
        clip_.reset();
        transform_ = QTransform();
        opacity_ = 1;
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}

    void updateState(const QPaintEngineState& state) override {
        const auto dirty = state.state();
        if (dirty & DirtyPen)
            pen_ = state.pen();
        if (dirty & DirtyOpacity)
            opacity_ = state.opacity();
        if (dirty & DirtyTransform)
            transform_ = state.transform();
        if (dirty & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled)) {
            if (!state.isClipEnabled() || state.clipOperation() == Qt::NoClip) {
                clip_.reset();
            } else {
                const QRegion set = (dirty & DirtyClipPath)
                                        ? QRegion(state.transform().map(state.clipPath()).boundingRect().toAlignedRect())
                                        : state.transform().map(state.clipRegion());
                if (dirty & (DirtyClipPath | DirtyClipRegion))
                    clip_ = state.clipOperation() == Qt::IntersectClip && clip_ ? *clip_ & set : set;
            }
        }
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        const QRectF logical(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        const QRectF whole = transform_.mapRect(logical);
        QRegion visible(whole.toAlignedRect());
        if (!systemClip().isEmpty())
            visible &= systemClip();
        if (clip_)
            visible &= *clip_;
        if (visible.isEmpty())
            return;
        QColor pen = pen_.color();
        pen.setAlphaF(float(pen.alphaF() * opacity_));
        QWidget* widget = nullptr;
        if (QPainter* painter = this->painter(); painter && painter->device() &&
                                                 painter->device()->devType() == QInternal::Widget)
            widget = static_cast<QWidget*>(painter->device());
        runs.push_back({text, visible.boundingRect(), whole, pen, widget});
    }

private:
    QPen pen_;
    double opacity_ = 1;
    QTransform transform_;
    std::optional<QRegion> clip_;
};

// A device the size of the root, at its resolution, that paints into the
// recorder.
class Device final : public QPaintDevice {
public:
    explicit Device(const QWidget& root) : root_(root), size_(root.size()) {}
    QPaintEngine* paintEngine() const override { return &recorder; }
    mutable Recorder recorder;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        case PdmWidthMM: return root_.widthMM();
        case PdmHeightMM: return root_.heightMM();
        case PdmDpiX: return root_.logicalDpiX();
        case PdmDpiY: return root_.logicalDpiY();
        case PdmPhysicalDpiX: return root_.physicalDpiX();
        case PdmPhysicalDpiY: return root_.physicalDpiY();
        default: return QPaintDevice::metric(m);
        }
    }

private:
    const QWidget& root_;
    QSize size_;
};

inline QString nameOf(const QWidget* w) {
    if (!w)
        return "?";
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            name += " in " + p->objectName();
            break;
        }
    return name;
}

// The colour most of `box` (in the image's logical coordinates) shows.
inline QColor mostOf(const QImage& image, const QRectF& box) {
    const double dpr = image.devicePixelRatio();
    const QRect pixels = QRectF(box.topLeft() * dpr, box.size() * dpr).toAlignedRect().intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return QColor(Qt::black);
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first);
}

inline bool greyed(const QWidget& w, const QColor& pen) {
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        if (w.palette().color(QPalette::Disabled, role).rgba() == pen.rgba() &&
            w.palette().color(QPalette::Active, role).rgba() != pen.rgba())
            return true;
    return false;
}

// A menu's item that cannot be chosen now, wherever its text is drawn.
inline bool greyedItem(const QWidget& w, const QRectF& box) {
    const auto* menu = qobject_cast<const QMenu*>(&w);
    const QAction* action = menu ? menu->actionAt(box.center().toPoint()) : nullptr;
    return action && !action->isEnabled();
}

inline QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace drawn

// The texts `root` draws now, each measured against what is drawn behind
// it. Texts drawn fully transparent (a fade at its start) are left out.
inline std::vector<DrawnText> drawnTexts(QWidget& root) {
    const QImage image = root.grab().toImage();
    drawn::Device device(root);
    root.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    std::vector<DrawnText> out;
    for (const drawn::Recorder::Run& run : device.recorder.runs) {
        if (run.pen.alpha() == 0)
            continue;
        DrawnText t;
        t.text = run.text;
        t.box = run.box;
        t.whole = run.whole;
        t.pen = run.pen;
        t.behind = drawn::mostOf(image, run.box);
        t.shown = drawn::over(run.pen, t.behind);
        t.ratio = Contrast::ratio(t.shown, t.behind);
        t.widget = drawn::nameOf(run.widget);
        // A greyed control, or an item drawn greyed (a menu's), is not
        // held to a contrast: it says it cannot be used.
        t.enabled = !run.widget || (run.widget->isEnabled() && !drawn::greyed(*run.widget, run.pen) &&
                                    !drawn::greyedItem(*run.widget, run.whole));
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace zorvik::test
