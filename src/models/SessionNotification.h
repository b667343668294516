#pragma once

#include "models/NotificationLedger.h"
#include "catalog/AgentKind.h"
#include "catalog/NotificationSound.h"
#include "catalog/StatusSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

class AppConfig;
class Session;

// Identifiers shared by the notifications and their answers.
namespace NotificationIDs {
// The notification of a session is "zorvik-" and its id; a newer one
// replaces the older.
inline constexpr std::string_view requestPrefix = "zorvik-";
// The note that a working session has stalled: "zorvik-stuck-" and its id.
inline constexpr std::string_view stalledPrefix = "zorvik-stuck-";
// Permission notifications of agents that can take a typed answer.
inline constexpr std::string_view permissionCategory = "PERMISSION";
inline constexpr std::string_view approveAction = "APPROVE";
inline constexpr std::string_view denyAction = "DENY";
inline constexpr std::string_view approveTitle = "Approve";
inline constexpr std::string_view denyTitle = "Deny";
// What the answers type into the session: Return and Escape.
inline constexpr std::string_view approveBytes = "\r";
inline constexpr std::string_view denyBytes = "\x1b";
} // namespace NotificationIDs

// What a notification needs to know of its session.
struct NotificationSubject {
    std::string id;
    std::string zorvikName;
    std::string displayTitle;
    std::optional<AgentKind> verifiedAgent;
    StatusSnapshot status;

    static NotificationSubject of(const Session& session);
};

// One notification to post, in the program's own terms.
struct SessionNotification {
    std::string identifier; // "zorvik-" and the session id
    std::string sessionID;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::optional<NotificationSound> sound; // none: silent
    // "PERMISSION" when the notification offers Approve and Deny.
    std::optional<std::string> category;

    bool operator==(const SessionNotification&) const = default;
};

// Whether the settings allow a notification of this status's kind: a
// problem follows notifyOnError, a permission or plan prompt
// notifyOnPermission, anything else (a question included) notifyOnIdle.
bool notificationAllowed(const StatusSnapshot& status, const AppConfig& config);

// How the ledger sees a session at this moment.
NotificationLedger::Candidate notificationCandidate(const NotificationSubject& subject, bool isFocused, bool muted,
                                                   const AppConfig& config);

// The notification for a session that newly needs the user.
SessionNotification sessionNotification(const NotificationSubject& subject, const AppConfig& config);

} // namespace zorvik
