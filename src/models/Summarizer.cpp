/*
 * Keeps sessions' activity labels and shell details current without blocking the main thread.
 * `consider` sorts the sessions onto two paths: a Claude transcript is read for its newest tool
 * call, and a session without a reported state has its shell probed for command, folder and git
 * branch. Both run on the thread pool and post their result back to the main thread, where the
 * session's present state is checked before it is applied. The bookkeeping maps are touched only
 * on the main thread, so they need no lock; workers get copies.
 */
#include "models/Summarizer.h"

#include "status/transcripts/ConversationPreview.h"
#include "status/ForegroundCommand.h"
#include "models/Session.h"
#include "text/Text.h"
#include "platform/MainQueue.h"
#include "platform/ProgramRunner.h"
#include "platform/ProcessTable.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace zorvik {

using json = nlohmann::json;

namespace {

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Splits at LF, VT, FF, CR, U+0085, U+2028 and U+2029, dropping empty lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The pieces are views into `text` and stay valid only as long as it does.
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > start)
            lines.push_back(text.substr(start, end - start));
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t breakLen = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            breakLen = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLen = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLen = 3;
        if (breakLen) {
            flush(i);
            i += breakLen;
            start = i;
        } else {
            ++i;
        }
    }
    flush(text.size());
    return lines;
}

// Tool results also arrive on lines of type "user", so the type alone doesn't mark a prompt: text
// content counts, and a block list counts only if it isn't empty and holds no tool_result.
bool isPrompt(const json& line, const json& message) {
    if (line.value("type", json()) != "user")
        return false;
    if (auto meta = line.find("isMeta"); meta != line.end() && *meta == true)
        return false;
    auto content = message.find("content");
    if (content == message.end())
        return false;
    if (content->is_string())
        return true;
    if (!content->is_array() || content->empty())
        return false;
    return std::none_of(content->begin(), content->end(), [](const json& block) {
        return block.is_object() && block.value("type", json()) == "tool_result";
    });
}

} // namespace

Summarizer::Summarizer(std::string shell, QObject* parent) : QObject(parent), shell_(std::move(shell)) {
    work_.setMaxThreadCount(4);
}

Summarizer::~Summarizer() {
    // Results already posted can still run after this; they find `self` null and leave the maps
    // alone.
    work_.waitForDone();
}

void Summarizer::consider(const std::vector<Session*>& sessions, bool aiEnabled) {
    const double now = nowSeconds();
    for (Session* session : sessions) {
        if (!session)
            continue;
        const StatusSnapshot& s = session->agent().status();
        // A working session is looked at again and again, one that waits for the user only until
        // it has a label.
        const bool candidate = s.isWorking() || (s.needsYou() && !session->agent().aiSummary());
        if (candidate && aiEnabled && s.agent == AgentKind::claude && s.transcriptPath) {
            considerClaude(*session, *s.transcriptPath);
            continue;
        }
        if (!s.state)
            considerShell(*session, now);
    }
}

void Summarizer::considerClaude(Session& session, const std::string& transcriptPath) {
    const std::string id = session.id();
    if (inFlight_.count(id))
        return;
    const std::string sig = fileSignature(transcriptPath);
    if (auto it = lastSig_.find(id); it != lastSig_.end() && it->second == sig)
        return;
    // Noted before the file is read: lines appended during the read change the size, so the next
    // round reads it again.
    lastSig_[id] = sig;
    inFlight_.insert(id);
    // Either object may be deleted while the worker runs; the pointers are tested and followed
    // only back on the main thread.
    QPointer<Summarizer> self(this);
    QPointer<Session> target(&session);
    work_.start([self, target, id, transcriptPath] {
        std::optional<std::string> label;
        if (auto tail = ConversationPreview::transcriptTail(transcriptPath, tailBytes))
            if (auto call = newestCall(*tail))
                label = ActivityLabel::label(*call);
        MainQueue::post([self, target, id, label] {
            if (self)
                self->inFlight_.erase(id);
            if (!target)
                return;
            // The turn may have ended meanwhile, and a late label must not be put on it. When the
            // tail shows no call, the missing label clears the old one.
            const StatusSnapshot& s = target->agent().status();
            if ((s.isWorking() || s.needsYou()) && target->agent().aiSummary() != label)
                target->agent().setAiSummary(label);
        });
    });
}

void Summarizer::considerShell(Session& session, double now) {
    const int32_t pid = int32_t(session.terminal().shellPid());
    if (pid < 1)
        return;
    // The prefix keeps this key apart from the transcript path's, which puts the bare id in the
    // same `inFlight_`.
    const std::string key = "sh:" + session.id();
    if (inFlight_.count(key))
        return;
    // A shell that has printed nothing for a while keeps its command and
    // folder (both change only with output: the typed line's echo, a new
    // prompt); only its branch may be switched from elsewhere, so it is
    // looked at less often.
    const double lastOutput =
        std::chrono::duration<double>(session.terminal().lastOutputAt().time_since_epoch()).count();
    const double interval = now - lastOutput > quietAfter ? quietShellInterval : shellInterval;
    // The slack lets a tick that comes slightly early count as due; otherwise the probe would slip
    // to the following tick.
    if (auto it = lastAt_.find(key); it != lastAt_.end() && now - it->second < interval - tickSlack)
        return;
    lastAt_[key] = now;
    inFlight_.insert(key);
    std::optional<BranchMemo> memo;
    if (auto it = branches_.find(key); it != branches_.end())
        memo = it->second;
    QPointer<Summarizer> self(this);
    QPointer<Session> target(&session);
    work_.start([self, target, key, pid, memo = std::move(memo)] {
        const auto command = foregroundCommand(pid);
        const bool agent = isAgent(command);
        const auto kind = AgentKinds::forCommand(command ? std::optional<std::string_view>(*command) : std::nullopt);
        const auto dir = ProcessTable::workingDirectory(pid);
        const std::optional<std::string> found = dir ? headSignature(*dir) : std::nullopt;
        const std::string head = found.value_or(std::string());
        std::optional<std::string> branch;
        // Same folder and same HEAD signature: the remembered branch stands and git isn't started.
        // An empty signature means HEAD couldn't be judged, so git is asked; no signature means no
        // repository was found, and the branch stays unset.
        if (memo && dir && !head.empty() && memo->directory == *dir && memo->head == head)
            branch = memo->branch;
        else if (dir && found)
            branch = gitBranch(*dir);
        MainQueue::post([self, target, key, agent, kind, dir, head, branch] {
            if (self) {
                self->inFlight_.erase(key);
                // Only a branch that was found is kept: an unborn one (no
                // commit yet) appears without HEAD changing.
                if (dir && branch && !head.empty())
                    self->branches_[key] = {*dir, head, *branch};
                else
                    self->branches_.erase(key);
            }
            if (!target || target->agent().status().state)
                return; // gone, or its agent reports a state by now
            if (target->agent().agentWaiting() != agent)
                target->agent().setAgentWaiting(agent);
            if (target->agent().waitingAgent() != kind)
                target->agent().setWaitingAgent(kind);
            if (target->shellBranch() != branch)
                target->setShellBranch(branch);
            // An unknown folder leaves the last known one in place, whereas a missing branch
            // clears the old one above.
            if (dir && !dir->empty() && *dir != target->cwd())
                target->updateReportedCwd(dir);
        });
    });
}

std::optional<std::string> Summarizer::foregroundCommand(int32_t shellPid) {
    return ForegroundCommand::of(shellPid);
}

bool Summarizer::isAgent(const std::optional<std::string>& commandLine) {
    return ForegroundCommand::isAgent(commandLine);
}

// Size and modification second, such as "2048-1500"; when stat fails the result is "0", which has
// no dash and so never equals the signature of a file that is there.
std::string Summarizer::fileSignature(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "0";
    return std::to_string((long long)st.st_size) + "-" + std::to_string((long long)st.st_mtim.tv_sec);
}

// Gathers the tool calls since the last prompt and the ids that have results, then picks the
// newest call without a result, as that one is still open. With calls A, B, C and results for A
// and C it returns B; with all three answered it returns C.
std::optional<ActivityLabel::Call> Summarizer::newestCall(std::string_view tail) {
    std::vector<std::pair<std::string, ActivityLabel::Call>> calls;
    std::set<std::string> resolved;
    for (auto text : splitLines(tail)) {
        // Parsed without exceptions: a tail may begin in the middle of a line, and such a piece is
        // skipped.
        json line = json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object())
            continue;
        if (auto side = line.find("isSidechain"); side != line.end() && *side == true)
            continue;
        auto message = line.find("message");
        if (message == line.end() || !message->is_object())
            continue;
        if (isPrompt(line, *message)) {
            // A new prompt opens a new turn, so earlier calls no longer describe what the session
            // is doing.
            calls.clear();
            continue;
        }
        auto content = message->find("content");
        if (content == message->end() || !content->is_array() || content->empty())
            continue;
        for (const auto& block : *content) {
            if (!block.is_object())
                continue;
            auto type = block.find("type");
            if (type == block.end() || !type->is_string())
                continue;
            if (*type == "tool_use") {
                auto id = block.find("id");
                auto name = block.find("name");
                if (id == block.end() || !id->is_string() || name == block.end() || !name->is_string())
                    continue;
                auto input = block.find("input");
                calls.emplace_back(id->get<std::string>(),
                                   ActivityLabel::Call(name->get<std::string>(),
                                                       input != block.end() && input->is_object() ? *input
                                                                                                  : json::object()));
            } else if (*type == "tool_result") {
                if (auto id = block.find("tool_use_id"); id != block.end() && id->is_string())
                    resolved.insert(id->get<std::string>());
            }
        }
    }
    if (calls.empty())
        return std::nullopt;
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (!resolved.count(it->first))
            return it->second;
    return calls.back().second;
}

// Walks up from the folder to the nearest `.git` and describes its HEAD file without starting a
// program. None: no repository on the way up, or a relative path. Empty: there may be one, but it
// can't be judged from here. For /a/b/src with a repository at /a/b, the second step finds
// /a/b/.git.
std::optional<std::string> Summarizer::headSignature(const std::string& directory) {
    // These variables point git at a repository regardless of the folder, so the walk could look
    // at the wrong one.
    if (std::getenv("GIT_DIR") || std::getenv("GIT_WORK_TREE"))
        return std::string();
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path dir(directory); dir.is_absolute(); dir = dir.parent_path()) {
        const fs::path dotGit = dir / ".git";
        fs::path gitDir;
        if (fs::is_directory(dotGit, ec)) {
            gitDir = dotGit;
        } else if (fs::is_regular_file(dotGit, ec)) {
            // A linked worktree or a submodule: "gitdir: <path>", relative to its folder.
            std::ifstream file(dotGit);
            std::string line;
            std::getline(file, line);
            constexpr std::string_view prefix = "gitdir: ";
            if (line.rfind(prefix, 0) != 0)
                return std::string();
            // Joining an absolute path to `dir` yields that path alone, so both forms work.
            gitDir = dir / std::string(text::trimWhitespace(std::string_view(line).substr(prefix.size())));
        }
        if (!gitDir.empty()) {
            struct stat st {};
            if (::stat((gitDir / "HEAD").c_str(), &st) != 0)
                return std::string();
            // Switching branches replaces HEAD, which shows in the inode and times even where the
            // size stays the same, as from `main` to `work`; a commit on the current branch leaves
            // the file alone and the memo valid.
            return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                   ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
                   std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
        }
        // The root is its own parent; without this the loop would never end.
        if (dir == dir.parent_path())
            break;
    }
    return std::nullopt;
}

std::optional<std::string> Summarizer::gitBranch(const std::string& directory) {
    auto trimmed = [](const std::optional<std::string>& s) -> std::optional<std::string> {
        if (!s)
            return std::nullopt;
        return std::string(text::trimWhitespace(*s));
    };
    auto head = trimmed(ProgramRunner::output("/usr/bin/git", {"git", "-C", directory, "rev-parse", "--abbrev-ref", "HEAD"},
                                              programLimit));
    if (!head || head->empty())
        return std::nullopt;
    // For a detached HEAD git prints the word HEAD itself; the short commit hash then takes the
    // place of a branch name.
    if (*head != "HEAD")
        return head;
    return trimmed(ProgramRunner::output("/usr/bin/git", {"git", "-C", directory, "rev-parse", "--short", "HEAD"},
                                         programLimit));
}

} // namespace zorvik
