#pragma once

#include "catalog/RowToken.h"

#include <QPointF>
#include <QRectF>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The arrangement of a sidebar row: one to five lines of parts plus the
// parts the row hides. Every constructor normalises, so a layout names each
// part exactly once (on a line or hidden) and always shows the title.
// Edits through move() are not normalised again: a line may become empty.
class RowLayout {
public:
    using Line = std::vector<RowToken>;

    // Where a part sits: on line `index`, or in the hidden list.
    struct Slot {
        enum class Kind { line, hidden };
        Kind kind = Kind::hidden;
        int index = 0;

        static Slot line(int i) { return Slot{Kind::line, i}; }
        static Slot hidden() { return Slot{Kind::hidden, 0}; }
        bool isHidden() const { return kind == Kind::hidden; }
        bool operator==(const Slot& o) const {
            return kind == o.kind && (kind == Kind::hidden || index == o.index);
        }
    };

    // A requested control value that is not a layout; `message` is a
    // finished sentence for the client.
    class Invalid : public std::runtime_error {
    public:
        explicit Invalid(const std::string& message) : std::runtime_error(message), message(message) {}
        std::string message;
    };

    static constexpr int maxLines = 5;

    // The normalising constructor. With no wanted hidden list, every part
    // that is on no line is hidden (the title excepted); with one, parts
    // that appear nowhere return to their home lines.
    RowLayout(const std::vector<Line>& lines, const std::optional<Line>& hidden);
    // Names that are not parts are dropped silently, then as above.
    RowLayout(const std::vector<std::vector<std::string>>& names,
              const std::optional<std::vector<std::string>>& hidden);

    static const RowLayout& defaultLayout();
    // Forms earlier versions stored as their default; they read as the
    // current default.
    static const std::vector<RowLayout>& formerDefaults();

    const std::vector<Line>& lines() const { return lines_; }
    const Line& hidden() const { return hidden_; }

    // Reads the stored "rowLayout" value; never fails: anything unreadable
    // gives the default.
    static RowLayout fromJson(const nlohmann::json& value);
    // {"lines": [[name, …], …], "hidden": [name, …]}, both keys always.
    nlohmann::json toJson() const;

    // The layout for settings written before layouts existed: the default,
    // with each part whose flag is stored as false moved to the hidden list
    // (model, context, mode, subagents, branch, in that order).
    static RowLayout migrating(std::optional<bool> showModel, std::optional<bool> showContext,
                               std::optional<bool> showMode, std::optional<bool> showAgents,
                               std::optional<bool> showBranch);

    // The control interface's form: the same object as toJson().
    nlohmann::json controlValue() const;
    // Checks a requested value ({"lines": …} or a bare array of arrays) and
    // builds the layout, every part left off hidden; throws Invalid.
    static RowLayout fromControl(const nlohmann::json& value);

    Slot slot(RowToken token) const;
    // True when some line (not the hidden list) holds the part.
    bool showsInLines(RowToken token) const;

    // Moves a part to a slot at an index (clamped). Moving the title to the
    // hidden list does nothing.
    void move(RowToken token, Slot to, int index);
    // The layout with line `from` moved to position `to` (clamped); an
    // out-of-range `from` leaves it unchanged.
    RowLayout movingLine(int from, int to) const;

    // Drop position among the frames of one line's parts or of the hidden
    // list (y grows downward).
    static int insertionIndex(QPointF point, const std::vector<QRectF>& frames);
    // Drop position of a line among the frames of the lines.
    static int lineInsertionIndex(double y, const std::vector<QRectF>& frames);

    bool operator==(const RowLayout&) const = default;

private:
    RowLayout() = default;
    std::vector<Line> lines_;
    Line hidden_;
};

// The five row flags older settings files held instead of a layout, in
// RowLayout::migrating's order. The file still carries them, taken from
// the layout, and the control socket reads and sets them: on puts the part
// at the end of `line`, off at the end of the hidden list.
struct LegacyRowFlag {
    std::string_view key;
    RowToken token;
    int line;
};
inline constexpr std::array<LegacyRowFlag, 5> legacyRowFlags{{{"showModel", RowToken::model, 3},
                                                              {"showContext", RowToken::context, 3},
                                                              {"showMode", RowToken::mode, 3},
                                                              {"showAgents", RowToken::subagents, 3},
                                                              {"showBranch", RowToken::branch, 2}}};

} // namespace zorvik

template <>
struct std::hash<zorvik::RowLayout::Slot> {
    size_t operator()(const zorvik::RowLayout::Slot& s) const noexcept {
        return s.isHidden() ? static_cast<size_t>(-1) : std::hash<int>()(s.index);
    }
};
