#pragma once

#include "catalog/RowLayout.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>

namespace zorvik {

class AppConfig;

// The key of a frame the lanes column reports: the whole lane of a line or
// of Hidden, or the handle of one part (a part occurs once, so it names its
// handle).
struct RowLayoutFrame {
    enum class Kind { lane, handle };
    Kind kind = Kind::lane;
    RowLayout::Slot slot;
    RowToken token = RowToken::title;

    static RowLayoutFrame lane(RowLayout::Slot s) { return {Kind::lane, s, RowToken::title}; }
    static RowLayoutFrame handle(RowToken t) { return {Kind::handle, RowLayout::Slot::hidden(), t}; }
    bool operator==(const RowLayoutFrame& o) const {
        return kind == o.kind && (kind == Kind::lane ? slot == o.slot : token == o.token);
    }
};

struct RowLayoutFrameHash {
    size_t operator()(const RowLayoutFrame& f) const noexcept {
        return f.kind == RowLayoutFrame::Kind::lane ? std::hash<RowLayout::Slot>()(f.slot) * 2
                                                    : static_cast<size_t>(f.token) * 2 + 1;
    }
};

using RowLayoutFrames = std::unordered_map<RowLayoutFrame, QRectF, RowLayoutFrameHash>;

// Where a dropped part would land: a lane and a position counted among that
// lane's parts other than the dragged one.
struct RowLayoutTarget {
    RowLayout::Slot slot;
    int index = 0;
    bool operator==(const RowLayoutTarget&) const = default;
};

struct RowLayoutPartDrag {
    RowToken token = RowToken::title;
    QPointF location; // the pointer's latest position
    QPointF grab;     // start minus the handle's centre when the drag began
    std::optional<RowLayoutTarget> target;
    bool operator==(const RowLayoutPartDrag&) const = default;
};

struct RowLayoutLineDrag {
    int from = 0;
    QPointF location;
    double grab = 0; // start y minus the lane's vertical centre
    int target = 0;  // the index the line would take if dropped now
    bool operator==(const RowLayoutLineDrag&) const = default;
};

// The row-layout editor's state and rules, apart from any drawing: the
// frames of the latest layout pass, the drag under way, hit-testing, the
// insertion markers, the layout the sample shows, and the edits. All
// positions are in the lanes column's coordinates (origin at its top left,
// y downwards). Every operation reads the layout afresh from the settings
// and every edit assigns it back; drags write nothing until the drop, and
// only when the drop changes something. Main thread only; owned by the
// editor widget and gone with it, so a drag under way then writes nothing.
class RowLayoutEditorState final : public QObject {
    Q_OBJECT
public:
    static constexpr double labelWidth = 64; // a lane's label column
    static constexpr double boxGap = 10;     // label column to lane box
    static constexpr double laneInset = 6;   // a lane box's content inset
    static constexpr double handleSpacing = 6;
    static constexpr double laneSpacing = 6;
    static constexpr double rowWidth = 244; // the sample row
    static constexpr double previewReserve = 18;
    // The pointer travels this far before a press becomes a drag.
    static constexpr double dragStart = 2;

    explicit RowLayoutEditorState(AppConfig& config, QObject* parent = nullptr);

    AppConfig& config() const { return config_; }
    const RowLayout& layout() const;

    // ---- frames ----
    const RowLayoutFrames& frames() const { return frames_; }
    // Replaces the frames when the pass's differ; true when they did.
    bool setFrames(RowLayoutFrames frames);

    // ---- geometry ----
    std::optional<RowLayoutTarget> target(RowToken token, QPointF point) const;
    // A drop at `target` would leave the part where it is.
    bool isCurrent(RowToken token, const RowLayoutTarget& target) const;
    std::optional<QRectF> caretFrame(RowToken token, const RowLayoutTarget& target) const;
    int lineTarget(int from, double y) const;
    std::optional<QRectF> lineBarFrame(const RowLayoutLineDrag& drag) const;
    // What the sample row shows: the drop under way previewed on a copy.
    RowLayout shownLayout() const;

    // ---- gestures ----
    const std::optional<RowLayoutPartDrag>& drag() const { return drag_; }
    const std::optional<RowLayoutLineDrag>& lineDrag() const { return lineDrag_; }
    void dragChanged(RowToken token, QPointF start, QPointF current);
    void dragEnded(RowToken token, QPointF end);
    // The gesture of a lane's label; Hidden's starts nothing.
    void lineDragChanged(RowLayout::Slot lane, QPointF start, QPointF current);
    void lineDragEnded(QPointF end);
    // Drops any drag without writing.
    void cancelDrags();

    // ---- edits ----
    void move(RowToken token, RowLayout::Slot to, int index);
    void moveLine(int from, int to);
    void removeLine(int line);
    void addLine();
    void resetToDefault();

    // Rules of the edits, for the menus and buttons.
    static bool canRemoveLine(const RowLayout& layout, int line);
    static bool canAddLine(const RowLayout& layout);
    static bool canReset(const RowLayout& layout);

signals:
    // A drag began, moved, changed its target or ended.
    void dragStateChanged();

private:
    std::vector<QRectF> partFrames(RowToken token, RowLayout::Slot slot) const;
    std::vector<QRectF> otherLineFrames(int from) const;
    void write(RowLayout layout);

    AppConfig& config_;
    RowLayoutFrames frames_;
    std::optional<RowLayoutPartDrag> drag_;
    std::optional<RowLayoutLineDrag> lineDrag_;
};

} // namespace zorvik
