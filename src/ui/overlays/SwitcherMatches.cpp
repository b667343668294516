/*
 * Narrows a list of sessions to those matching a typed query and builds the line shown under a
 * session's title. The query is folded once in filter, and keeps then tests it against one
 * session's texts, stopping at the first that contains it.
 */
#include "ui/overlays/SwitcherMatches.h"

#include "models/Session.h"
#include "ui/overlays/QueryText.h"

#include <QStringList>

#include <filesystem>

namespace zorvik::SwitcherMatches {
namespace {

bool has(const std::string& text, const QString& q) { return QueryText::contains(QString::fromStdString(text), q); }

bool keeps(const Session& s, const QString& q) {
    if (has(s.displayTitle(), q) || has(s.cwd(), q))
        return true;
    if (const auto& branch = s.agent().status().branch; branch && has(*branch, q))
        return true;
    const auto& shellBranch = s.shellBranch();
    return shellBranch && has(*shellBranch, q);
}

QString lastFolder(const std::string& cwd) {
    std::filesystem::path p(cwd);
    // "/" and an empty path still end with an empty file name, which subtitle drops.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path(); // "/a/b/" names b
    return QString::fromStdString(p.filename().string());
}

} // namespace

std::vector<Session*> filter(const std::vector<Session*>& sessions, const QString& query) {
    const QString q = QueryText::folded(query);
    if (q.isEmpty())
        return sessions;
    std::vector<Session*> out;
    for (Session* s : sessions)
        if (keeps(*s, q))
            out.push_back(s);
    return out;
}

QString subtitle(const Session& session, WallTime now) {
    return subtitle(session.cwd(), session.agent().status(), session.agent().statusDetail(), now);
}

QString subtitle(const std::string& cwd, const StatusSnapshot& status, const std::optional<std::string>& detail,
                 WallTime now) {
    QStringList parts{lastFolder(cwd)};
    if (status.needsYou()) {
        // Only an absent detail falls back to the status title; a present but empty one adds
        // nothing.
        parts << QString::fromStdString(detail.value_or(status.statusTitle()));
        if (status.waitingSince)
            parts << QString::fromStdString(WaitingTime::label(now - *status.waitingSince));
    }
    // Empty parts go before the join, so no separator is left without a text beside it.
    parts.removeAll(QString());
    return parts.join(QString::fromUtf8(" · "));
}

} // namespace zorvik::SwitcherMatches
