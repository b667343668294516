/*
 * Turns a session's state into a notification in three steps: the fields needed are copied out of
 * the session, the ledger is given a candidate to judge, and the text, sound and category are
 * worked out from the same copy. An issue outranks the session state throughout, so a session that
 * asks for permission while its login has expired is treated as an error.
 */
#include "models/SessionNotification.h"

#include "models/BannerText.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"

namespace zorvik {

NotificationSubject NotificationSubject::of(const Session& session) {
    return {session.id(), session.zorvikName(), session.displayTitle(), session.agent().record().verifiedAgent(), session.agent().status()};
}

bool notificationAllowed(const StatusSnapshot& status, const AppConfig& config) {
    if (status.issue)
        return config.notifyOnError();
    if (status.state == SessionState::perm || status.state == SessionState::plan)
        return config.notifyOnPermission();
    return config.notifyOnIdle();
}

NotificationLedger::Candidate notificationCandidate(const NotificationSubject& subject, bool isFocused, bool muted,
                                                   const AppConfig& config) {
    return {subject.id, subject.status.needsYou(), isFocused, muted, notificationAllowed(subject.status, config)};
}

namespace {

std::string bodyOf(const StatusSnapshot& status) {
    if (status.issue) {
        // An issue matching neither case falls out of the switch and gets a text by state.
        switch (*status.issue) {
        case ClaudeIssue::loginRequired: return "Login expired — run /login";
        case ClaudeIssue::apiError: return bannerText(status.statusTitle());
        }
    }
    if (status.state == SessionState::plan)
        return "Has a plan for you";
    if (status.state == SessionState::ask)
        return "Has a question";
    if (status.state == SessionState::perm)
        return "Needs permission";
    return "Waiting for you";
}

} // namespace

SessionNotification sessionNotification(const NotificationSubject& subject, const AppConfig& config) {
    const StatusSnapshot& status = subject.status;
    const bool permission = status.state == SessionState::perm && !status.issue;
    // Only a confirmed prompt of a verified Claude or Codex agent offers the buttons, because the
    // answer is typed into the session as a bare Return or Escape.
    const bool answerable = permission && !status.unconfirmed &&
                            (subject.verifiedAgent == AgentKind::claude || subject.verifiedAgent == AgentKind::codex);

    SessionNotification n;
    n.identifier = std::string(NotificationIDs::requestPrefix) + subject.id;
    n.sessionID = subject.id;
    const std::string display = bannerText(subject.displayTitle);
    if (answerable) {
        n.title = bannerText(subject.zorvikName);
        // A session titled the same as its name, say both "api", gets no subtitle, so the banner
        // does not say it twice.
        if (!display.empty() && display != n.title)
            n.subtitle = display;
        n.category = std::string(NotificationIDs::permissionCategory);
    } else {
        n.title = display;
    }
    n.body = bodyOf(status);
    if (config.soundsEnabled()) {
        // A plan prompt takes the turn sound, although notifyOnPermission decides whether it is
        // posted.
        const NotificationSound sound = status.issue ? config.soundError()
                                        : permission ? config.soundPermission()
                                                     : config.soundTurn();
        if (sound != NotificationSound::silent)
            n.sound = sound;
    }
    return n;
}

} // namespace zorvik
