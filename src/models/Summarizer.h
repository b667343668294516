#pragma once

#include "catalog/AgentKind.h"
#include "models/StorePorts.h"
#include "status/ActivityLabel.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

class Session;

// Keeps the few facts a sidebar row shows beyond what the agents report,
// from local probes only: a one-line activity summary of a working Claude
// Code session (its newest unresolved tool call), and, for a session
// whose agent reports nothing, whether an agent runs in its shell, the
// shell's folder and that folder's git branch. Probes run on a small pool
// ("com.zorvik.summarizer"); results are written into the session on the
// main thread, only when they change.
class Summarizer : public QObject, public StoreSummaryPort {
    Q_OBJECT
public:
    explicit Summarizer(std::string shell, QObject* parent = nullptr);
    ~Summarizer() override;

    // Starts the probes the given sessions need; returns at once. The
    // store asks after every status batch and on its tick.
    void consider(const std::vector<Session*>& sessions, bool aiEnabled) override;

    // The command line of what runs in the foreground of the shell's
    // terminal, shortened to 40 characters (the one reading the store and
    // the control interface use too).
    static std::optional<std::string> foregroundCommand(int32_t shellPid);
    // Whether a command line starts with an agent program (or aider).
    static bool isAgent(const std::optional<std::string>& commandLine);

    // The pieces, public so they can be checked on their own.
    static std::string fileSignature(const std::string& path);
    static std::optional<ActivityLabel::Call> newestCall(std::string_view tail);
    static std::optional<std::string> gitBranch(const std::string& directory);
    // What the folder's branch name is read from: the HEAD file of the
    // repository holding `directory` (git replaces it on every checkout),
    // as its identity and times. Empty when that cannot be told (a HEAD that
    // cannot be read, or the environment pointing git at another
    // repository): git is asked. None when no repository holds the folder:
    // there is no branch, and git is not run to find that out again.
    static std::optional<std::string> headSignature(const std::string& directory);

    static constexpr double shellInterval = 2.0;
    // A shell without output for quietAfter seconds is probed every
    // quietShellInterval seconds instead.
    static constexpr double quietAfter = 10.0;
    static constexpr double quietShellInterval = 30.0;
    // The store's 2-second tick may come a little early (coarse timers,
    // main-queue delays); such a tick still probes, so a shell is looked at
    // on every tick rather than every other one.
    static constexpr double tickSlack = 0.25;
    static constexpr std::size_t tailBytes = 131072;
    static constexpr std::chrono::seconds programLimit{5};

    int probesInFlight() const { return int(inFlight_.size()); }

private:
    void considerClaude(Session& session, const std::string& transcriptPath);
    void considerShell(Session& session, double now);

    std::string shell_;
    std::map<std::string, double> lastAt_;
    std::map<std::string, std::string> lastSig_;
    // A shell's last branch and what it was read from, so the tick asks
    // git again only once the folder or its HEAD changed.
    struct BranchMemo {
        std::string directory;
        std::string head;
        std::string branch;
    };
    std::map<std::string, BranchMemo> branches_;
    std::set<std::string> inFlight_;
    QThreadPool work_;
};

} // namespace zorvik
