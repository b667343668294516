#include "models/SessionNotification.h"

#include "TempHome.h"
#include "catalog/AppConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zorvik;

namespace {

class SessionNotificationTest : public ::testing::Test {
protected:
    SessionNotificationTest() {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
    }

    static StatusSnapshot status(std::optional<SessionState> state, std::optional<ClaudeIssue> issue = {}) {
        StatusSnapshot s;
        s.state = state;
        s.issue = issue;
        return s;
    }

    static NotificationSubject subject(StatusSnapshot s, std::optional<AgentKind> agent = AgentKind::claude) {
        return {"S1", "New Session 1", "Refactor the parser", agent, std::move(s)};
    }

    test::TempHome home;
    std::unique_ptr<AppConfig> config;
};

TEST_F(SessionNotificationTest, EachKindFollowsItsOwnSetting) {
    using S = SessionState;
    const struct {
        StatusSnapshot status;
        bool onPermission, onIdle, onError, allowed;
    } cases[] = {
        {status(S::perm), true, false, false, true},
        {status(S::perm), false, true, true, false},
        {status(S::plan), true, false, false, true},
        {status(S::plan), false, true, true, false},
        {status(S::ask), false, true, false, true},
        {status(S::ask), true, false, true, false},
        {status(S::idle), false, true, false, true},
        {status(std::nullopt), false, true, false, true},
        {status(S::perm, ClaudeIssue::apiError), false, false, true, true},
        {status(S::perm, ClaudeIssue::apiError), true, true, false, false},
        {status(S::idle, ClaudeIssue::loginRequired), false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.status.state ? toString(*c.status.state) : "none") << " issue "
                                          << c.status.issue.has_value() << " perm " << c.onPermission << " idle "
                                          << c.onIdle << " error " << c.onError);
        config->setNotifyOnPermission(c.onPermission);
        config->setNotifyOnIdle(c.onIdle);
        config->setNotifyOnError(c.onError);
        EXPECT_EQ(notificationAllowed(c.status, *config), c.allowed);
    }
}

TEST_F(SessionNotificationTest, TitlesBodiesAndApproveDenyByKind) {
    using S = SessionState;
    StatusSnapshot unconfirmed = status(S::perm);
    unconfirmed.unconfirmed = true;
    StatusSnapshot apiError = status(S::working, ClaudeIssue::apiError);
    apiError.issueDetail = "overloaded\n(529)";
    const struct {
        const char* name;
        NotificationSubject subject;
        std::string title;
        std::optional<std::string> subtitle;
        std::string body;
        bool answerable;
    } cases[] = {
        {"Claude Code permission", subject(status(S::perm)), "New Session 1", "Refactor the parser",
         "Needs permission", true},
        {"Codex permission", subject(status(S::perm), AgentKind::codex), "New Session 1", "Refactor the parser",
         "Needs permission", true},
        {"Antigravity permission", subject(status(S::perm), AgentKind::antigravity), "Refactor the parser",
         std::nullopt, "Needs permission", false},
        {"no verified agent", subject(status(S::perm), std::nullopt), "Refactor the parser", std::nullopt,
         "Needs permission", false},
        {"unconfirmed permission", subject(unconfirmed), "Refactor the parser", std::nullopt, "Needs permission",
         false},
        {"plan", subject(status(S::plan)), "Refactor the parser", std::nullopt, "Has a plan for you", false},
        {"question", subject(status(S::ask)), "Refactor the parser", std::nullopt, "Has a question", false},
        {"turn ended", subject(status(S::idle)), "Refactor the parser", std::nullopt, "Waiting for you", false},
        {"plain shell", subject(status(std::nullopt)), "Refactor the parser", std::nullopt, "Waiting for you",
         false},
        {"login", subject(status(S::perm, ClaudeIssue::loginRequired)), "Refactor the parser", std::nullopt,
         "Login expired — run /login", false},
        {"API error", subject(apiError), "Refactor the parser", std::nullopt, "API error · overloaded(529)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionNotification n = sessionNotification(c.subject, *config);
        EXPECT_EQ(n.identifier, "zorvik-S1");
        EXPECT_EQ(n.sessionID, "S1");
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.subtitle, c.subtitle);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.category, c.answerable ? std::optional<std::string>("PERMISSION") : std::nullopt);
    }
}

TEST_F(SessionNotificationTest, SubtitleOnlyWhenItAddsSomething) {
    NotificationSubject same = subject(status(SessionState::perm));
    same.displayTitle = "New Session 1";
    EXPECT_EQ(sessionNotification(same, *config).subtitle, std::nullopt);
    NotificationSubject empty = subject(status(SessionState::perm));
    empty.displayTitle = " \n";
    EXPECT_EQ(sessionNotification(empty, *config).subtitle, std::nullopt);
    // Long, multi-line agent names are cut like every banner.
    NotificationSubject longName = subject(status(SessionState::perm));
    longName.zorvikName = std::string(100, 'n') + "\n";
    longName.displayTitle = std::string(90, 'd');
    const SessionNotification n = sessionNotification(longName, *config);
    EXPECT_EQ(n.title, std::string(80, 'n') + "…");
    EXPECT_EQ(n.subtitle, std::string(80, 'd') + "…");
}

TEST_F(SessionNotificationTest, SoundByKindAndSettings) {
    using S = SessionState;
    config->setSoundPermission(NotificationSound::sosumi);
    config->setSoundTurn(NotificationSound::glass);
    config->setSoundError(NotificationSound::funk);
    const struct {
        StatusSnapshot status;
        std::optional<NotificationSound> sound;
    } cases[] = {
        {status(S::perm), NotificationSound::sosumi},
        {status(S::ask), NotificationSound::glass},
        {status(S::plan), NotificationSound::glass},
        {status(S::idle), NotificationSound::glass},
        {status(S::perm, ClaudeIssue::apiError), NotificationSound::funk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sessionNotification(subject(c.status), *config).sound, c.sound);

    // A silent permission sound silences permission notifications only.
    config->setSoundPermission(NotificationSound::silent);
    EXPECT_EQ(sessionNotification(subject(status(S::perm)), *config).sound, std::nullopt);
    EXPECT_EQ(sessionNotification(subject(status(S::idle)), *config).sound, NotificationSound::glass);
    config->setSoundTurn(NotificationSound::systemDefault);
    EXPECT_EQ(sessionNotification(subject(status(S::idle)), *config).sound, NotificationSound::systemDefault);

    // Sounds switched off: nothing sounds.
    config->setSoundsEnabled(false);
    for (const auto& c : cases)
        EXPECT_EQ(sessionNotification(subject(c.status), *config).sound, std::nullopt);
}

} // namespace
