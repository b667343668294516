#pragma once

#include <QMetaObject>

#include <string>

namespace zorvik {

class AppConfig;
class WindowState;

// The window's one word about changes the disk did not take. The settings
// (config.json) and the sessions (state.json) each say when their saves
// begin to fail; the toast, a failure, shows for the first of them and not
// again while either still fails, so a full disk is said once however many
// files it stops. Each file says for itself when it is saved again (in the
// log). Owned by the store; `window` and `config` outlive it. Main thread
// only.
class UnsavedNotice {
public:
    UnsavedNotice(WindowState& window, const AppConfig& config);
    ~UnsavedNotice();
    UnsavedNotice(const UnsavedNotice&) = delete;
    UnsavedNotice& operator=(const UnsavedNotice&) = delete;

    // The sessions' saves began to fail, `sentence` saying why.
    void sessionsFailed(const std::string& sentence);
    // A save of the sessions reached the disk again.
    void sessionsSaved() { sessionsFailing_ = false; }

private:
    WindowState& window_;
    const AppConfig& config_;
    bool sessionsFailing_ = false;
    QMetaObject::Connection settingsFailed_;
};

} // namespace zorvik
