/*
 * Gives window tests a store-backed fixture and synthetic left-button mouse input. Constructing
 * the fixture moves the window preferences into the temporary home and replaces the close and
 * spawn actions with recorders, so a test drives a widget and then reads closed, spawned and
 * spawnedProfiles. The mouse helpers send events straight to the widget and return once it has
 * handled them; a drag is press, move and release in that order.
 */
#pragma once

#include "../models/StoreTestSupport.h"
#include "ui/ShellActions.h"
#include "ui/WindowPrefs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace zorvik::test {

// A store over terminal doubles, the window's user defaults in the temporary
// HOME, and actions that record what the window asked for.
struct UiFixture : StoreFixture {
    ShellActions actions;
    std::vector<std::string> closed;
    int spawned = 0;
    std::vector<std::optional<Profile>> spawnedProfiles;

    UiFixture() {
        WindowPrefs::overridePath(home.path() / "window.ini");
        actions.close = [this](const std::string& id, bool, bool) { closed.push_back(id); };
        actions.spawn = [this](const std::optional<Profile>& p, const std::optional<std::string>&) -> Session* {
            ++spawned;
            spawnedProfiles.push_back(p);
            return nullptr;
        };
    }
    // An empty path replaces the override, so a later test is not left pointing into this
    // fixture's home.
    ~UiFixture() { WindowPrefs::overridePath({}); }

    // Sessions a, b, … shown side by side (one leaf each).
    void showSideBySide(const std::string& a, const std::string& b) {
        store.setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(a), Layout::leaf(b)));
    }
};

template <class T>
T* findNamed(QObject* root, const char* name) {
    return root->findChild<T*>(name);
}

inline void press(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void move(QWidget* w, QPoint at) {
    // No button changes during a move, but the left one is held, which makes it a drag.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void release(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace zorvik::test
