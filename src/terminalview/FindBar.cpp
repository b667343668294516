/*
 * Runs an incremental text search over the view's terminal and moves a current match through the
 * results. Typing, reopening and refresh() all go through search(), which rebuilds the match list
 * and picks the current entry; step() then only moves the index within that list. Matches run from
 * oldest to newest, so a higher index is newer output. The current index is set exactly when the
 * list is non-empty, and step() relies on that when it dereferences it.
 */
#include "terminalview/FindBar.h"

#include "terminalview/TerminalView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace zorvik {
namespace {
constexpr int margin = 8;
} // namespace

FindBar::FindBar(TerminalView& view) : QFrame(&view), view_(view) {
    setObjectName("findBar");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // A child widget without its own cursor shows its parent's, so the bar sets the arrow itself.
    setCursor(Qt::ArrowCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(4);
    field_ = new QLineEdit(this);
    field_->setObjectName("findField");
    field_->setPlaceholderText("Find");
    field_->setFixedWidth(180);
    field_->installEventFilter(this);
    count_ = new QLabel(this);
    count_->setObjectName("findCount");
    count_->setMinimumWidth(72);
    count_->setAlignment(Qt::AlignCenter);
    auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        // Clicking a button leaves the focus in the field, so typing and Return go on working.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    previous_ = button("findPrevious", QString::fromUtf8("\u2191"), "Older match (Return)");
    next_ = button("findNext", QString::fromUtf8("\u2193"), "Newer match (Shift+Return)");
    close_ = button("findClose", QString::fromUtf8("\u2715"), "Close (Escape)");
    row->addWidget(field_);
    row->addWidget(count_);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(close_);
    connect(field_, &QLineEdit::textChanged, this, [this] { search(false); });
    connect(previous_, &QToolButton::clicked, this, [this] { step(1); });
    connect(next_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(close_, &QToolButton::clicked, this, &FindBar::close);
    hide();
}

void FindBar::open() {
    place();
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    search(true);
}

// The field's text is kept, so the next open() selects it and searches for it again.
void FindBar::close() {
    hide();
    matches_.clear();
    current_.reset();
    view_.update();
    view_.setFocus(Qt::OtherFocusReason);
}

void FindBar::place() {
    adjustSize();
    const int right = view_.width() - view_.reservedScrollbarWidth() - margin;
    // A view narrower than the bar pins it to the left edge instead of a negative x.
    move(std::max(0, right - width()), margin);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(key->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1);
            // Returning true consumes the key, so the line edit never handles it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void FindBar::refresh() {
    if (isOpen())
        search(true);
}

// The old match is copied by value first, because its index may mean another match in the new
// list.
void FindBar::search(bool keepCurrent) {
    const std::optional<FindMatch> was =
        keepCurrent && current_ && *current_ < matches_.size() ? std::optional(matches_[*current_]) : std::nullopt;
    matches_ = TerminalFind::findAll(view_.terminal(), TextMatcher(field_->text()));
    current_.reset();
    if (!matches_.empty()) {
        current_ = matches_.size() - 1; // the newest
        if (was)
            if (auto it = std::find(matches_.begin(), matches_.end(), *was); it != matches_.end())
                current_ = std::size_t(it - matches_.begin());
    }
    count_->setText(countText());
    // A match that survived the new search is not scrolled to, so refreshing leaves the user's
    // scroll position alone.
    if (!was || !current_ || matches_[*current_] != *was)
        showCurrent();
    view_.update();
}

void FindBar::step(int towardsOlder) {
    if (matches_.empty())
        return;
    const auto n = static_cast<long>(matches_.size());
    // C++'s remainder can be negative, hence the added n: with 15 matches, index 0 and a step of
    // 1, -1 becomes 14, the newest.
    current_ = std::size_t(((static_cast<long>(*current_) - towardsOlder) % n + n) % n);
    count_->setText(countText());
    showCurrent();
    view_.update();
}

QString FindBar::countText() const {
    if (field_->text().isEmpty())
        return {};
    if (!current_)
        return "No matches";
    // Counted from the newest: of 15 matches, index 14 reads "1 of 15" and index 12 "3 of 15".
    return QString("%1 of %2").arg(matches_.size() - *current_).arg(matches_.size());
}

void FindBar::showCurrent() {
    if (!current_)
        return;
    const vt::Terminal& t = view_.terminal();
    const FindMatch& m = matches_[*current_];
    const int top = t.displayTop().value, rows = t.rows();
    if (m.start.line >= top && m.end.line < top + rows)
        return;
    view_.scrollToLine(vt::AbsoluteLine(std::max(0, m.start.line - rows / 2)));
}

} // namespace zorvik
