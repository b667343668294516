#include "control/ControlCommands.h"

#include "text/Text.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "catalog/LoginShell.h"
#include "status/ForegroundCommand.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/stat.h>

namespace zorvik::ControlCommands {

using json = nlohmann::json;

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// When the Return of a submitted text goes. A program that tells a paste by
// how closely keys follow each other (Codex takes a Return up to 120 ms
// after a quick run of typed keys as a line break inside the paste) measures
// that gap by its own reading, which a loaded machine delays: so the gap is
// counted from the program's answer to the text, which comes after it has
// read the keys, and is longer than that window. Only output that comes
// after the program has read the text answers it (a redraw of its own
// before that, on a loaded machine, would send the Return to be read with
// the text, as one paste). The Return goes once such output has rested for
// kSubmitGap; a program that never answers gets it after kSubmitWaitLimit.
constexpr auto kSubmitGap = std::chrono::milliseconds(150);
constexpr auto kSubmitWaitLimit = std::chrono::milliseconds(2000);
constexpr auto kSubmitPoll = std::chrono::milliseconds(5);

// Why typed input would reach no program in `session`; none when it would.
std::optional<std::string> inputRefusal(Session& session) {
    const std::string title = "\u201C" + session.displayTitle() + "\u201D";
    switch (session.terminal().inputState()) {
    case SessionTerminal::InputState::taken:
        return std::nullopt;
    case SessionTerminal::InputState::ended:
        return title + " has ended: nothing typed into it would reach a program.";
    case SessionTerminal::InputState::movedAway:
        return "Zorvik is moving " + title + " to the new version, so nothing can be typed into it right now. "
               "Try again in a moment.";
    }
    return std::nullopt;
}

// The Return after a submitted text, pressed in its own write once the
// program's answer to the text written at `textAt` has rested for the gap,
// or at once when the session's input is about to go elsewhere (a live
// update hands it to the new version): then it goes with the text. The
// reply says ok only once the Return is on its way to the program.
class PendingReturn final : public QObject {
public:
    PendingReturn(Session& session, SessionTerminal::Clock::time_point textAt, Done done, json reply)
        : target_(&session), title_(session.displayTitle()), unreadAt_(textAt), done_(std::move(done)),
          reply_(std::move(reply)) {
        waited_.start();
        poll_.setInterval(kSubmitPoll);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        poll_.start();
        promise_ = session.terminal().promiseInput([this] { press(); });
    }

private:
    void check() {
        if (target_) {
            const auto now = SessionTerminal::Clock::now();
            if (target_->terminal().unreadInputBytes() > 0)
                unreadAt_ = now; // the last moment the text was seen still unread
            const auto outputAt = target_->terminal().lastOutputAt();
            const bool answered = outputAt > unreadAt_;
            const bool rested = now - outputAt >= kSubmitGap;
            if (!(answered && rested) && waited_.elapsed() < kSubmitWaitLimit.count())
                return;
        }
        press();
    }

    void press() {
        poll_.stop();
        promise_ = {}; // may run inside the promise: it is spent already
        std::optional<std::string> refusal;
        if (!target_)
            refusal = "The text reached \u201C" + title_ + "\u201D, but the session closed before its Return could "
                      "be pressed.";
        else if (target_->terminal().inputState() == SessionTerminal::InputState::ended)
            refusal = "The text reached \u201C" + title_ + "\u201D, but its program ended before the Return could "
                      "be pressed.";
        else if (target_->terminal().inputState() == SessionTerminal::InputState::movedAway)
            refusal = "The text reached \u201C" + title_ + "\u201D, but the session moved to the new version of "
                      "Zorvik before the Return could be pressed.";
        else
            target_->terminal().sendAsTyped("\r");
        if (refusal)
            done_.turn([&] { throw Failure(*refusal); });
        else
            done_(reply_);
        deleteLater();
    }

    QPointer<Session> target_;
    std::string title_;
    SessionTerminal::Clock::time_point unreadAt_;
    Done done_;
    json reply_;
    QElapsedTimer waited_;
    QTimer poll_;
    Scheduler::Ticket promise_;
};

} // namespace

void listSessions(const Request&, ControlStore& store, const Done& done) {
    json sessions = json::array();
    for (Session* s : store.displaySessions())
        sessions.push_back(describe(*s, store));
    done(json{{"sessions", std::move(sessions)}});
}

Session& newSession(const Request& request, ControlStore& store) {
    AppConfig& config = store.config();
    const std::string folderText = request.string("cwd").value_or(config.defaultDirectory());
    const std::string folder = AppVariants::expandTilde(folderText);
    if (!isDirectory(folder))
        throw Failure("\u201C" + folderText + "\u201D isn't a folder on this machine.");

    std::optional<std::string> command = request.string("command");
    if (auto prompt = request.string("prompt"))
        command = command.value_or("claude") + " " + LoginShell::quoted(*prompt);

    std::optional<Profile> named;
    if (auto name = request.string("profile")) {
        for (const Profile& p : config.profiles()) {
            if (text::equalsIgnoringCase(p.name, *name)) {
                named = p;
                break;
            }
        }
    }

    Profile launch;
    launch.id = Uuid::random();
    launch.name = named ? named->name : std::string();
    launch.cwd = request.has("cwd") || !named ? folder : named->cwd;
    launch.command = command ? command : (named ? named->command : std::nullopt);

    if (!store.primaryWindowVisible())
        store.reopenWindow();
    Session* created = store.spawn(launch, std::nullopt);
    if (!created)
        throw Failure("The session could not be opened.");
    Session& session = *created;

    // Saved as each change lands: a refusal further on keeps what came before.
    if (auto name = request.string("name")) {
        session.setCustomName(*name);
        store.persist();
    }
    if (auto hex = color(request.rawString("color"))) {
        session.setColor(hex);
        store.persist();
    }
    if (request.has("group"))
        store.assign(session.id(), groupID(request.rawString("group"), store));
    store.persist();
    return session;
}

void runNewSession(const Request& request, ControlStore& store, const Done& done) {
    Session& session = newSession(request, store);
    store.flash("An agent opened \u201C" + session.displayTitle() + "\u201D");
    done(describe(session, store));
}

void focusSession(const Request& request, ControlStore& store, const Done& done) {
    Session& session = resolve(request, store);
    store.focus(session.id());
    done(describe(session, store));
}

void closeSession(const Request& request, ControlStore& store, const Done& done) {
    Session& session = resolve(request, store);
    if (request.boolValue("force") != true) {
        std::optional<std::string> running;
        if (session.agent().status().state)
            running = "Claude";
        else if (const auto command = store.foregroundCommand(session.terminal().shellPid()))
            running = ForegroundCommand::shorten(*command); // as a row gives it
        if (running)
            throw Failure("\u201C" + session.displayTitle() + "\u201D is still running " + *running +
                          ". Pass force: true to close it anyway.");
    }
    const std::string id = session.id();
    const std::string title = session.displayTitle();
    store.close(id, false, true);
    store.flash("An agent closed \u201C" + title + "\u201D");
    done(json{{"closed", true}, {"id", id}, {"title", title}});
}

void updateSession(const Request& request, ControlStore& store, const Done& done) {
    Session& session = resolve(request, store);
    if (auto name = request.rawString("name")) {
        const std::string trimmed(text::trimWhitespace(*name));
        session.setCustomName(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
        store.persist();
    }
    if (request.has("color")) {
        session.setColor(color(request.rawString("color")));
        store.persist();
    }
    if (request.has("group"))
        store.assign(session.id(), groupID(request.rawString("group"), store));
    if (auto muted = request.boolValue("muted"); muted && *muted != session.muted())
        store.toggleMute(session.id());
    store.persist();
    done(describe(session, store));
}

// A screen a live update still brings is read once it is rebuilt.
void readSession(const Request& request, ControlStore& store, const Done& done) {
    Session& session = resolve(request, store);
    const std::int64_t lines = std::clamp<std::int64_t>(request.intValue("lines").value_or(60), 1, 500);
    QPointer<Session> target(&session);
    ControlStore* from = &store;
    session.terminal().whenScreenWhole([target, from, lines, done] {
        done.turn([&] {
            if (!target)
                throw Failure("The session closed before its text could be read.");
            const std::string screen = from->terminalText(*target);
            done(json{{"id", target->id()},
                      {"title", target->displayTitle()},
                      {"text", tail(text::sanitizeUtf8(screen), lines)}});
        });
    });
}

void sendInput(const Request& request, ControlStore& store, const Done& done) {
    if (!store.config().controlAllowInput())
        throw Failure("Typing into a session is switched off. The user can turn it on in Zorvik Terminal \u25B8 "
                      "Settings \u25B8 Claude Code integration \u25B8 \u201CLet agents type into sessions\u201D.");
    Session& session = resolve(request, store);
    const std::string text = request.require("text");
    if (const std::optional<std::string> refusal = inputRefusal(session))
        throw Failure(*refusal);
    if (!session.terminal().hasRoomForInput(text.size() + 1))
        throw Failure("\u201C" + session.displayTitle() +
                      "\u201D is not reading its input: what was typed before is still waiting. Try again once "
                      "the program reads again.");
    const auto textAt = SessionTerminal::Clock::now();
    session.terminal().sendAsTyped(text);
    store.flash("An agent typed into \u201C" + session.displayTitle() + "\u201D");
    json reply{{"id", session.id()}, {"sent", static_cast<std::int64_t>(text::clusterCount(text))}};
    if (request.boolValue("submit") == false) {
        done(std::move(reply));
        return;
    }
    new PendingReturn(session, textAt, done, std::move(reply)); // it goes once the Return is pressed
}

} // namespace zorvik::ControlCommands
