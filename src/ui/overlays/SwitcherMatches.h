#pragma once

#include "platform/WallTime.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;
struct StatusSnapshot;

// The quick switcher's filter and subtitles. Main thread only.
namespace SwitcherMatches {

// The sessions whose title, working directory, status branch or shell
// branch contains the query (trimmed of spaces and tabs, any case), in the
// order given; all of them for an empty query.
std::vector<Session*> filter(const std::vector<Session*>& sessions, const QString& query);

// "<folder> · <detail or status title> · <waiting time>": the last folder of
// the working directory, then, only while the session needs the user, what
// it waits for and for how long until `now`. Empty parts are left out.
QString subtitle(const Session& session, WallTime now);
// The same from its parts: `detail` is the session's status detail line.
QString subtitle(const std::string& cwd, const StatusSnapshot& status, const std::optional<std::string>& detail,
                 WallTime now);

} // namespace SwitcherMatches
} // namespace zorvik
