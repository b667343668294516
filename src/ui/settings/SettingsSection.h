#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace zorvik {

// One titled group of the Settings form: a header, a box of rows and an
// optional caption under it. The section and each row carry keywords; a
// query shows the section only when its own keywords hold it, and inside a
// shown section only the rows whose keywords hold it (a row without
// keywords shows whenever its section does). A query that names the
// section ("privacy"), or that only the section's own keywords hold, shows
// the section with every row of it. A row or section may also
// depend on a condition of the moment (a stored version, the build's
// update rights); `refresh` re-reads those. Main thread; the widgets are
// children of the section.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    using Condition = std::function<bool()>;

    SettingsSection(const QString& title, std::string keywords, QWidget* parent = nullptr);

    // Adds `row` at the end of the box. `keywords` empty: no keywords.
    QWidget* addRow(QWidget* row, std::string keywords = {}, Condition present = {});
    // The caption under the box.
    void setFooter(const QString& text);
    void setCondition(Condition present) { present_ = std::move(present); }

    // Shows or hides the section and its rows for the normalized query.
    void applyQuery(const std::string& normalizedQuery);
    // Whether the section is part of the form for this query (regardless
    // of whether the window is on screen).
    bool shownFor(const std::string& normalizedQuery) const;

    const QString& title() const { return title_; }
    QVBoxLayout* rows() const { return rows_; }
    // The query is part of the section's title ("privacy", "claude code").
    bool namedBy(const std::string& normalizedQuery) const;

private:

    struct Row {
        QWidget* widget;
        std::string keywords;
        Condition present;
    };

    QString title_;
    std::string keywords_;
    Condition present_;
    QGroupBox* box_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* footer_ = nullptr;
    std::vector<Row> entries_;
};

} // namespace zorvik
