/*
 * Arranges row parts on lines and in a hidden list, and converts that arrangement to and from
 * stored JSON. The name constructor and fromJson() lead to the one normalising constructor, which
 * settles duplicates, surplus lines and parts named nowhere. Later edits go through move() and
 * movingLine(), which shift tokens without normalising again. The two insertion functions are pure
 * geometry and turn a drop point into an index.
 */
#include "catalog/RowLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zorvik {
namespace {

using Line = RowLayout::Line;

bool contains(const Line& line, RowToken t) { return std::find(line.begin(), line.end(), t) != line.end(); }

// Skips unknown names but keeps duplicates, which the normalising constructor removes. A line of
// unknown names only comes back empty rather than vanishing, so the lines after it keep their
// numbers.
Line tokensFromNames(const std::vector<std::string>& names) {
    Line out;
    for (const auto& n : names)
        if (auto t = rowTokenFromString(n))
            out.push_back(*t);
    return out;
}

// All or nothing: a single element that is not a string gives none. An empty array is valid and
// gives an empty list, which callers must tell apart from none.
std::optional<std::vector<std::string>> stringArray(const nlohmann::json& v) {
    if (!v.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string())
            return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::vector<std::string>>> stringArrays(const nlohmann::json& v) {
    if (!v.is_array())
        return std::nullopt;
    std::vector<std::vector<std::string>> out;
    for (const auto& e : v) {
        auto line = stringArray(e);
        if (!line)
            return std::nullopt;
        out.push_back(std::move(*line));
    }
    return out;
}

// A layout as the raw names in the file. Equality covers the order of lines and of names, with
// nothing normalised first.
struct StoredForm {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> hidden;
    bool operator==(const StoredForm&) const = default;
};

const std::vector<StoredForm>& formerDefaultForms() {
    static const std::vector<StoredForm> forms{
        {{{"title"}, {"agent", "status"}, {"branch"}, {"model", "context", "mode", "subagents"}}, {}},
        {{{"title"}, {"agent", "status", "detail", "waited"}, {"branch"}, {"model", "context", "mode", "subagents"}},
         {}},
    };
    return forms;
}

} // namespace

// Works in three passes whose order sets the precedence: a place on a line beats a place in the
// hidden list, and only parts found in neither are given a place of their own. Within each pass
// the first mention of a part wins.
RowLayout::RowLayout(const std::vector<Line>& lines, const std::optional<Line>& wantedHidden) {
    const size_t n = std::clamp<size_t>(lines.size(), 1, maxLines);
    lines_.assign(n, Line{});
    std::vector<bool> placed(allRowTokens().size(), false), hiddenSeen(allRowTokens().size(), false);
    // The enum value serves as the index into both flag lists, so the values must run from 0
    // without gaps and match the length of allRowTokens().
    auto idx = [](RowToken t) { return static_cast<size_t>(t); };

    // Lines past the last allowed one fold into it, in order.
    for (size_t i = 0; i < lines.size(); ++i) {
        for (RowToken t : lines[i]) {
            if (placed[idx(t)])
                continue;
            placed[idx(t)] = true;
            lines_[std::min(i, n - 1)].push_back(t);
        }
    }

    // Without a wanted list every part is a candidate, so this pass hides whatever is on no line.
    // Only the title can then be left for the last pass.
    const Line& wanted = wantedHidden ? *wantedHidden : allRowTokens();
    for (RowToken t : wanted) {
        if (t == RowToken::title || placed[idx(t)] || hiddenSeen[idx(t)])
            continue;
        hiddenSeen[idx(t)] = true;
        hidden_.push_back(t);
    }

    for (RowToken t : allRowTokens()) {
        if (placed[idx(t)] || hiddenSeen[idx(t)])
            continue;
        if (t == RowToken::title)
            lines_[0].insert(lines_[0].begin(), t);
        else
            lines_[std::min<size_t>(homeLine(t), n - 1)].push_back(t);
    }
}

RowLayout::RowLayout(const std::vector<std::vector<std::string>>& names,
                     const std::optional<std::vector<std::string>>& hidden)
    : RowLayout(
          [&] {
              // A delegating constructor has no body to prepare its arguments in before the call,
              // so this lambda converts the names in place.
              std::vector<Line> lines;
              for (const auto& l : names)
                  lines.push_back(tokensFromNames(l));
              return lines;
          }(),
          hidden ? std::optional<Line>(tokensFromNames(*hidden)) : std::nullopt) {}

const RowLayout& RowLayout::defaultLayout() {
    using T = RowToken;
    static const RowLayout layout(
        std::vector<Line>{{T::agent, T::title}, {T::status, T::detail, T::waited}, {T::branch},
                          {T::model, T::context, T::mode, T::subagents}},
        Line{});
    return layout;
}

const std::vector<RowLayout>& RowLayout::formerDefaults() {
    static const std::vector<RowLayout> layouts = [] {
        std::vector<RowLayout> v;
        for (const auto& f : formerDefaultForms())
            v.emplace_back(f.lines, std::optional<std::vector<std::string>>(f.hidden));
        return v;
    }();
    return layouts;
}

RowLayout RowLayout::fromJson(const nlohmann::json& value) {
    if (!value.is_object())
        return defaultLayout();
    auto linesIt = value.find("lines");
    if (linesIt == value.end())
        return defaultLayout();
    auto lines = stringArrays(*linesIt);
    if (!lines)
        return defaultLayout();
    // Unreadable lines give the default layout, but an unreadable or missing hidden list only
    // counts as empty, and the lines are kept.
    std::vector<std::string> hidden;
    if (auto hiddenIt = value.find("hidden"); hiddenIt != value.end())
        hidden = stringArray(*hiddenIt).value_or(std::vector<std::string>{});
    // Compared before normalising, so a file matches only if it holds exactly the names of a
    // former default in the same order.
    StoredForm stored{*lines, hidden};
    for (const auto& f : formerDefaultForms())
        if (stored == f)
            return defaultLayout();
    // The hidden list is passed even when empty. A part the file doesn't mention therefore appears
    // on its home line; passing none would hide it.
    return RowLayout(*lines, std::optional<std::vector<std::string>>(std::move(hidden)));
}

nlohmann::json RowLayout::toJson() const {
    nlohmann::json lines = nlohmann::json::array();
    // Empty lines are written as empty arrays, so the other lines keep their positions.
    for (const auto& line : lines_) {
        nlohmann::json names = nlohmann::json::array();
        for (RowToken t : line)
            names.push_back(std::string(toString(t)));
        lines.push_back(std::move(names));
    }
    nlohmann::json hidden = nlohmann::json::array();
    for (RowToken t : hidden_)
        hidden.push_back(std::string(toString(t)));
    return nlohmann::json{{"lines", std::move(lines)}, {"hidden", std::move(hidden)}};
}

RowLayout RowLayout::migrating(std::optional<bool> showModel, std::optional<bool> showContext,
                               std::optional<bool> showMode, std::optional<bool> showAgents,
                               std::optional<bool> showBranch) {
    RowLayout layout = defaultLayout();
    const std::pair<RowToken, std::optional<bool>> flags[] = {
        {RowToken::model, showModel}, {RowToken::context, showContext}, {RowToken::mode, showMode},
        {RowToken::subagents, showAgents}, {RowToken::branch, showBranch}};
    // An unset flag does not equal false, so only a stored false hides a part. Using the current
    // hidden size as the index appends: with model and mode off, the hidden list becomes model,
    // mode.
    for (const auto& [token, shown] : flags)
        if (shown == false && layout.showsInLines(token))
            layout.move(token, Slot::hidden(), static_cast<int>(layout.hidden_.size()));
    return layout;
}

// A part found on no line counts as hidden; the hidden list itself is not searched.
RowLayout::Slot RowLayout::slot(RowToken token) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (contains(lines_[i], token))
            return Slot::line(static_cast<int>(i));
    return Slot::hidden();
}

bool RowLayout::showsInLines(RowToken token) const { return !slot(token).isHidden(); }

void RowLayout::move(RowToken token, Slot to, int index) {
    if (token == RowToken::title && to.isHidden())
        return;
    // The part is taken out everywhere first, which keeps it from appearing twice. The index
    // therefore counts positions without it: moving model to index 2 in model, context, mode gives
    // context, mode, model.
    for (auto& line : lines_)
        std::erase(line, token);
    std::erase(hidden_, token);
    const size_t at = static_cast<size_t>(std::max(index, 0));
    if (to.isHidden()) {
        hidden_.insert(hidden_.begin() + static_cast<std::ptrdiff_t>(std::min(at, hidden_.size())), token);
        return;
    }
    // A normalised layout always has a line; keep the guard for a layout
    // built some other way.
    if (lines_.empty())
        lines_.emplace_back();
    const int last = static_cast<int>(lines_.size()) - 1;
    Line& line = lines_[static_cast<size_t>(std::clamp(to.index, 0, last))];
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(std::min(at, line.size())), token);
}

RowLayout RowLayout::movingLine(int from, int to) const {
    RowLayout result = *this;
    if (from < 0 || from >= static_cast<int>(lines_.size()))
        return result;
    Line moved = std::move(result.lines_[static_cast<size_t>(from)]);
    result.lines_.erase(result.lines_.begin() + from);
    // The target counts positions after the line was taken out: with lines A, B, C, D, moving 0 to
    // 2 gives B, C, A, D. The clamp allows the size itself, which means the end.
    const int target = std::clamp(to, 0, static_cast<int>(result.lines_.size()));
    result.lines_.insert(result.lines_.begin() + target, std::move(moved));
    return result;
}

// Counts the frames that come before the point in reading order, so the frames must be given in
// that order. They may wrap over several rows.
int RowLayout::insertionIndex(QPointF point, const std::vector<QRectF>& frames) {
    if (frames.empty())
        return 0;
    double top = frames.front().top(), bottom = frames.front().bottom();
    for (const auto& f : frames) {
        top = std::min(top, f.top());
        bottom = std::max(bottom, f.bottom());
    }
    // Pulls a point outside the frames to the nearest edge, so that x still decides. Take two
    // frames from y 0 to 20 with centres at x 20 and 70, and a drop at (60, 100): y becomes 20 and
    // the index is 1. Unclamped, both frames would count as above and give 2.
    const double y = std::clamp(point.y(), top, bottom);
    int index = 0;
    for (const auto& f : frames) {
        const bool above = y > f.bottom();
        const bool sameRowAndRight = y >= f.top() && point.x() > f.center().x();
        if (above || sameRowAndRight)
            ++index;
    }
    return index;
}

// Counts the lines whose middle lies above y. With middles at 10, 30 and 50, a y of 35 gives 2,
// the gap before the third line.
int RowLayout::lineInsertionIndex(double y, const std::vector<QRectF>& frames) {
    int index = 0;
    for (const auto& f : frames)
        if (y > f.center().y())
            ++index;
    return index;
}

} // namespace zorvik
