#pragma once

#include "catalog/StatusSnapshot.h"
#include "status/ResourceMonitor.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zorvik {

class Session;
class SessionStore;

// One line of the breakdown: a session's status, title and what its shell's
// process tree costs; a click focuses the session.
class BreakdownRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit BreakdownRow(QWidget* parent);

    struct Content {
        std::string sessionID;
        QString title;
        StatusSnapshot status;
        bool started = false; // the shell runs
        ResourceMonitor::Usage usage;
    };
    void setContent(Content content);
    const Content& content() const { return content_; }
    void setPhase(int phase);
    bool spins() const;

    // The texts shown right of the title: CPU, memory and traffic, or
    // "not started" alone.
    QStringList figures() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Content content_;
    int phase_ = 0;
};

// The popover's content: every session (quick terminals not listed) with
// the figures of its shell's process tree, highest CPU first. Rebuilt after
// every change the monitor or the store publishes.
class SessionBreakdownView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 560;
    static constexpr int minListHeight = 140;
    static constexpr int maxListHeight = 440;

    struct Row {
        Session* session = nullptr;
        ResourceMonitor::Usage usage;
    };
    // The store's sessions in list order, each with its shell's usage (zeros
    // when the shell has not started), sorted by CPU, highest first; equal
    // CPU keeps the list order.
    static std::vector<Row> rows(const SessionStore& store, const ResourceMonitor& monitor);

    SessionBreakdownView(ResourceMonitor& monitor, SessionStore& store, QWidget* parent = nullptr);

    int rowCount() const { return static_cast<int>(rowViews_.size()); }
    BreakdownRow* rowView(int index) const { return rowViews_[static_cast<std::size_t>(index)]; }
    QScrollArea* list() const { return scroll_; }

    void refresh();

private:
    void fitHeight();

    ResourceMonitor& monitor_;
    SessionStore& store_;
    QScrollArea* scroll_;
    QWidget* listBody_;
    QVBoxLayout* listLayout_;
    std::vector<BreakdownRow*> rowViews_;
    QTimer spinner_;
    int phase_ = 0;
};

} // namespace zorvik
