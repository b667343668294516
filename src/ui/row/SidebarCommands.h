#pragma once

#include "catalog/Profile.h"

#include <optional>
#include <string>

class QWidget;

namespace zorvik {

class Session;
class SessionStore;

// The operations the sidebar's clicks and menus start that reach beyond the
// store's observable state: starting and closing sessions, the clipboard,
// the folder chooser and the file manager. One object per sidebar; tests
// put a recording double in its place.
class SidebarCommands {
public:
    virtual ~SidebarCommands() = default;

    // Starts a session (a made-up or stored profile, or a plain shell) in a
    // group or none, and focuses it.
    virtual void spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) = 0;
    // Closes one session; asks first when something still runs in it.
    virtual void close(const std::string& sessionID) = 0;
    // Closes every session after one question.
    virtual void closeAll() = 0;
    virtual void toggleMute(const std::string& sessionID) = 0;
    virtual void clearScrollback(Session& session) = 0;
    virtual void clearAllScrollback() = 0;
    // The command that resumes the session's agent conversation; none for
    // a plain shell or an unknown conversation.
    virtual std::optional<std::string> resumeCommand(const Session& session) const = 0;
    virtual void copyResumeCommand(const std::string& sessionID) = 0;
    // Gives the keyboard back to the focused session's terminal.
    virtual void refocusTerminal() = 0;
    virtual void openProfiles(bool creating) = 0;
    // Opens the file manager with the folder selected.
    virtual void showInFileManager(const std::string& path) = 0;
    // A modal folder chooser starting in the home folder; none when cancelled.
    virtual std::optional<std::string> chooseDirectory(QWidget* parent) = 0;
};

} // namespace zorvik
