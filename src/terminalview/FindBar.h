#pragma once

#include "terminalview/TerminalFind.h"

#include <QFrame>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace zorvik {

class TerminalView;

// The terminal's find bar, at the top right of its view: a field, "3 of 15"
// or "No matches", previous and next, and close. It searches plain text,
// ignoring case, in the buffer on show with its scrollback as the user
// types; the first match is the newest, Return walks to older output and
// Shift+Return back, both wrapping. The view draws the matches, the current
// one stronger, and the current one is scrolled into view. Escape or close
// clear them and hand the keyboard back to the terminal; nothing typed here
// reaches the program. Main thread only.
class FindBar final : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(TerminalView& view);

    // Shows the bar with its field focused and its text selected.
    void open();
    // Hides it, forgets the matches and focuses the terminal.
    void close();
    bool isOpen() const { return isVisible(); }

    // Searches again (new output), keeping the current match when it is
    // still there.
    void refresh();
    // Older (Return) or newer (Shift+Return) output, wrapping.
    void step(int towardsOlder);

    const std::vector<FindMatch>& matches() const { return matches_; }
    // Index into matches(), none without a match.
    std::optional<std::size_t> current() const { return current_; }
    // "3 of 15", "No matches", or empty for an empty field.
    QString countText() const;
    QLineEdit* field() const { return field_; }

    // Where the bar sits in its view.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(bool keepCurrent);
    void showCurrent();

    TerminalView& view_;
    QLineEdit* field_;
    QLabel* count_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    std::vector<FindMatch> matches_;
    std::optional<std::size_t> current_;
};

} // namespace zorvik
