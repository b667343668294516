// One Zorvik per settings folder, with two real processes of the built
// application on one temporary home, each with a runtime folder of its own
// as two logins on one home have. The second launch never takes the
// first's control socket, never restores or saves the sessions, and either
// hands over to the first or says why it does not start.
#include "Eventually.h"
#include "Preload.h"
#include "ReadOnlyFolder.h"
#include "RunningApp.h"
#include "SessionScreen.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QImage>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::ok;
using zorvik::test::readFile;
using zorvik::test::RunningApp;
using zorvik::test::typeAndReadScreen;
using Clock = std::chrono::steady_clock;

// The options of a login whose runtime folder is `runtime` under `home`.
RunningApp::Options loginWithRuntime(const fs::path& home, const std::string& runtime) {
    fs::create_directories(home / runtime);
    ::chmod((home / runtime).c_str(), 0700);
    RunningApp::Options options;
    options.environment["XDG_RUNTIME_DIR"] = (home / runtime).string();
    options.standardError = home / (runtime + ".err");
    return options;
}

// What the application made in a runtime folder (the desktop's own
// services may leave folders of theirs there).
std::vector<std::string> zorvikFilesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("zorvik") != std::string::npos ||
            entry.path().extension() == ".sock" || entry.path().extension() == ".instance")
            found.push_back(entry.path().filename().string());
    return found;
}

// The control socket the application made in the runtime folder `runtime`
// because its settings folder could not hold one; empty until it is there.
fs::path controlSocketIn(const fs::path& runtime) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime / "zorvik", ec))
        if (entry.path().filename().string().ends_with("-control.sock"))
            return entry.path();
    return {};
}

ino_t socketInode(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An exit status as a shell reports it.
int exitCodeOf(std::optional<int> status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The X display the run provides, where a launch shows its alert; none
// without one.
struct AlertDisplay {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;

    AlertDisplay() {
        if (!std::getenv("DISPLAY"))
            return;
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~AlertDisplay() {
        if (connection)
            xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    // The shown top-level window of process `pid`, as a window manager
    // finds it by the process it names; none while it has none.
    std::optional<xcb_window_t> shownWindowOf(pid_t pid) const {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> named(
                xcb_get_property_reply(
                    connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                    nullptr),
                &std::free);
            if (!named || xcb_get_property_value_length(named.get()) != 4 ||
                *static_cast<const uint32_t*>(xcb_get_property_value(named.get())) != uint32_t(pid))
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                                nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return children[i];
        }
        return std::nullopt;
    }

    // What the window shows, as a picture.
    QImage picture(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        if (!geometry)
            return {};
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                              geometry->height, ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < geometry->width * geometry->height * 4)
            return {};
        return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, QImage::Format_RGB32)
            .copy();
    }

    // Asks the window to close, as a window manager's close button does.
    void askToClose(xcb_window_t window) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    }
};

bool heldWithin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The alert process `pid` shows on `display`, to a PNG in the build's
// screenshots folder, then closed as its user would; false when none
// showed.
bool lookAtAndCloseTheAlert(const AlertDisplay& display, pid_t pid, const std::string& name) {
    std::optional<xcb_window_t> alert;
    if (!heldWithin([&] { return (alert = display.shownWindowOf(pid)).has_value(); }, 60s))
        return false;
    // Drawn once its text is on it: more than the background's colour.
    QImage shown;
    heldWithin(
        [&] {
            shown = display.picture(*alert);
            const QImage small = shown.scaled(32, 32);
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x)
                    if (small.pixel(x, y) != small.pixel(0, 0))
                        return true;
            return false;
        },
        30s);
    const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    shown.save(QString::fromStdString((dir / name).string()));
    display.askToClose(*alert);
    return true;
}

// A second launch on the same display, from another login's runtime
// folder, brings the first forward and leaves at once: the first keeps its
// control socket and its sessions, and its saves are the only ones.
TEST(InstancePerSettingsFolder, ASecondLaunchFromAnotherLoginHandsOverAndTakesNothing) {
    zorvik::test::TempHome home;
    RunningApp first(home.path(), loginWithRuntime(home.path(), "run-a"));
    ASSERT_TRUE(first.started());
    const std::string id = first.firstSession();
    ASSERT_FALSE(id.empty()) << "the first did not answer on " << first.socket();
    const ino_t socket = socketInode(first.socket());

    RunningApp second(home.path(), loginWithRuntime(home.path(), "run-b"));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(exitCodeOf(second.waitForExit(60s)), 0) << readFile(home.path() / "run-b.err");
    EXPECT_EQ(readFile(home.path() / "run-b.err"), "");
    EXPECT_EQ(socketInode(first.socket()), socket) << "the second replaced the first's control socket";
    EXPECT_EQ(zorvikFilesIn(home.path() / "run-b"), std::vector<std::string>{})
        << "the second made a socket of its own";

    // The first still serves its sessions, and what it saves is its own:
    // its first session and one it made after the second launch.
    const fs::path later = home.path() / "made-after-the-second-launch";
    fs::create_directories(later);
    auto opened = first.request({{"command", "new_session"}, {"args", {{"cwd", later.string()}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no answer");
    ASSERT_TRUE(first.quit());
    EXPECT_FALSE(fs::exists(first.socket()));
    const json saved = json::parse(readFile(first.configDir() / "state.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    ASSERT_EQ(saved["sessions"].size(), 2u) << saved.dump();
    EXPECT_EQ(saved["sessions"][1]["cwd"], later.string()) << saved.dump();
}

// What a run that ended without quitting leaves (its control socket and
// its instance socket) holds up no later launch, from either login.
TEST(InstancePerSettingsFolder, SocketsLeftByARunThatDiedAreTakenOver) {
    zorvik::test::TempHome home;
    RunningApp first(home.path(), loginWithRuntime(home.path(), "run-a"));
    ASSERT_FALSE(first.firstSession().empty());
    first.killHard();
    ASSERT_TRUE(fs::exists(first.socket()));
    ASSERT_TRUE(fs::exists(first.configDir() / "instance.sock"));

    RunningApp next(home.path(), loginWithRuntime(home.path(), "run-b"));
    EXPECT_FALSE(next.firstSession().empty()) << readFile(home.path() / "run-b.err");
    ASSERT_TRUE(next.quit());
}

// A launch on another display (another login on the same home) cannot
// bring the first forward where its user is: it says where Zorvik runs, on
// standard error and in an alert, and ends once the alert is closed,
// having started nothing. So does one that finds the folder's control
// socket answering with no instance to ask (a build from before there was
// one per folder), and one that finds the folder held by a Zorvik it cannot
// reach (another login's, on a read-only folder, whose sockets are in that
// login's runtime folder).
TEST(InstancePerSettingsFolder, ALaunchThatCannotHandOverSaysWhyAndStartsNothing) {
    const AlertDisplay display;
    if (!display.connection)
        GTEST_SKIP() << "needs an X display to show the alert on";
    enum class First { offscreen, olderBuild, onAReadOnlyFolder };
    struct Case {
        const char* name;
        First first;
        std::string said;
    };
    const Case cases[] = {
        {"another-display", First::offscreen,
         "Zorvik is already running on another display. It keeps its sessions and settings in \u201C{folder}\u201D "
         "too, and shows them on display offscreen. Two copies would each save over the other's sessions and "
         "settings, so this one does not start. Quit Zorvik there, or use it on that display."},
        {"older-build", First::olderBuild,
         "Zorvik is already running with these settings. Another Zorvik answers on \u201C{folder}/control.sock\u201D, "
         "the control socket of its settings folder. Two copies would each save over the other's sessions and "
         "settings, so this one does not start. Quit the other one first."},
        {"unreachable-holder", First::onAReadOnlyFolder,
         "Zorvik is already running with these settings. Another Zorvik keeps its sessions and settings in "
         "\u201C{folder}\u201D and does not answer this launch. Two copies would each save over the other's sessions "
         "and settings, so this one does not start. Quit the other one first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorvik::test::TempHome home;
        const fs::path folder = home.path() / ".config" / RunningApp::localConfigFolder;
        // The first: Zorvik offscreen, or an older build's control socket.
        std::optional<RunningApp> first;
        std::optional<zorvik::test::ReadOnlyFolder> readOnly;
        int older = -1;
        if (c.first == First::olderBuild) {
            fs::create_directories(folder);
            older = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (folder / "control.sock").c_str());
            ASSERT_EQ(::bind(older, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(older, 16), 0);
        } else {
            if (c.first == First::onAReadOnlyFolder) {
                readOnly.emplace(folder);
                ASSERT_TRUE(readOnly->ok()) << "the folder could not be made read-only";
            }
            first.emplace(home.path(), loginWithRuntime(home.path(), "run-a"));
            if (c.first == First::onAReadOnlyFolder) {
                ASSERT_TRUE(zorvik::test::eventually([&] { return !controlSocketIn(home.path() / "run-a").empty(); }));
                first->useSocket(controlSocketIn(home.path() / "run-a"));
            }
            ASSERT_FALSE(first->firstSession().empty());
        }
        const ino_t socket = socketInode(folder / "control.sock");

        RunningApp::Options options = loginWithRuntime(home.path(), "run-b");
        options.environment["QT_QPA_PLATFORM"] = "xcb";
        RunningApp second(home.path(), options);
        ASSERT_TRUE(second.started());
        EXPECT_TRUE(lookAtAndCloseTheAlert(display, second.pid(), std::string("instance-refused-") + c.name + ".png"));
        EXPECT_EQ(exitCodeOf(second.waitForExit(60s)), 1);

        std::string said = c.said;
        said.replace(said.find("{folder}"), 8, folder.string());
        EXPECT_EQ(readFile(home.path() / "run-b.err"), "zorvik: start: " + said + "\n");
        EXPECT_EQ(socketInode(folder / "control.sock"), socket);
        EXPECT_EQ(zorvikFilesIn(home.path() / "run-b"), std::vector<std::string>{});
        if (c.first == First::olderBuild) {
            EXPECT_FALSE(fs::exists(folder / "instance.sock")) << "the refused launch claimed the folder";
            EXPECT_FALSE(fs::exists(folder / "state.json")) << "the refused launch saved sessions";
            ::close(older);
        } else {
            const auto listed = first->request({{"command", "list_sessions"}});
            EXPECT_TRUE(listed && ok(*listed)) << "the first stopped answering";
        }
    }
}

// A settings folder whose path is too long for a socket address (150
// characters, from a deep XDG_CONFIG_HOME) or that cannot be written still
// has one Zorvik: a second launch hands over to the first, from the same
// login and, where the folder holds the instance socket, from another. The
// control socket is made in the runtime folder instead, every session is
// told where, and the agents' tool server reaches Zorvik through it.
TEST(InstancePerSettingsFolder, ALongOrReadOnlySettingsFolderKeepsOneZorvikWhoseAgentsReachIt) {
    struct Case {
        const char* name;
        bool longPath;
    };
    for (const Case c : {Case{"a settings folder of 150 characters", true}, Case{"a read-only settings folder", false}}) {
        SCOPED_TRACE(c.name);
        zorvik::test::TempHome home;
        std::optional<std::string> configHome;
        fs::path folder = home.path() / ".config" / RunningApp::localConfigFolder;
        if (c.longPath) {
            // Folders of 40 letters under the home, as deep as it takes.
            const std::size_t base = home.path().string().size();
            std::string deep = home.path().string();
            while (deep.size() + 1 + std::strlen(RunningApp::localConfigFolder) < 150)
                deep += (deep.size() - base) % 40 == 0 ? '/' : 'd';
            if (deep.back() == '/')
                deep.back() = 'd';
            configHome = deep;
            folder = fs::path(deep) / RunningApp::localConfigFolder;
            ASSERT_EQ(folder.string().size(), 150u);
        }
        fs::create_directories(folder);
        std::ofstream(folder / "config.json") << json{{"controlAllowInput", true}}.dump();
        std::optional<zorvik::test::ReadOnlyFolder> readOnly;
        if (!c.longPath) {
            readOnly.emplace(folder);
            ASSERT_TRUE(readOnly->ok()) << "the folder could not be made read-only";
        }
        const auto login = [&](const std::string& runtime, const std::string& name) {
            RunningApp::Options options = loginWithRuntime(home.path(), runtime);
            options.configHome = configHome;
            options.standardError = home.path() / (name + ".err");
            return options;
        };

        RunningApp first(home.path(), login("run-a", "first"));
        ASSERT_TRUE(zorvik::test::eventually([&] { return !controlSocketIn(home.path() / "run-a").empty(); }))
            << readFile(home.path() / "first.err");
        first.useSocket(controlSocketIn(home.path() / "run-a"));
        const std::string id = first.firstSession();
        ASSERT_FALSE(id.empty()) << "the first did not answer on " << first.socket();
        EXPECT_EQ(fs::status(first.socket().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(folder / "control.sock"));

        // Its session is told that socket, and an agent's tool server
        // reaches Zorvik through it: the session's id is on the screen
        // only in the server's answer.
        const std::string told = typeAndReadScreen(first, id, "echo \"sock=[$ZORVIK_CONTROL_SOCKET]\"", "-control.sock]");
        EXPECT_NE(told.find("sock=[" + first.socket().string() + "]"), std::string::npos) << told;
        const std::string call =
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_sessions","arguments":{}}})";
        const std::string server = ZORVIK_SOURCE_DIR "/resources/ZorvikPlugin/mcp/server.js";
        const std::string answered =
            typeAndReadScreen(first, id, "printf '%s\\n' '" + call + "' | node '" + server + "'", id);
        EXPECT_NE(answered.find("structuredContent"), std::string::npos) << answered;

        // A second launch hands over and takes nothing: from the same
        // login, and from another where the folder holds the instance
        // socket (another login's runtime folder is its own).
        const ino_t socket = socketInode(first.socket());
        std::vector<std::string> logins = {"run-a"};
        if (c.longPath)
            logins.push_back("run-b");
        for (const std::string& runtime : logins) {
            SCOPED_TRACE("a second launch from " + runtime);
            RunningApp second(home.path(), login(runtime, "second-" + runtime));
            ASSERT_TRUE(second.started());
            EXPECT_EQ(exitCodeOf(second.waitForExit(60s)), 0) << readFile(home.path() / ("second-" + runtime + ".err"));
            EXPECT_EQ(readFile(home.path() / ("second-" + runtime + ".err")), "");
            EXPECT_EQ(socketInode(first.socket()), socket) << "the second replaced the first's control socket";
        }

        // The first still serves its sessions, and what it saves is its own.
        const fs::path later = home.path() / "made-after-the-second-launch";
        fs::create_directories(later);
        // (In a read-only folder it opens, and the reply says it could not
        // be saved.)
        auto opened = first.request({{"command", "new_session"}, {"args", {{"cwd", later.string()}}}});
        ASSERT_TRUE(opened && (ok(*opened) || !c.longPath)) << (opened ? opened->dump() : "no answer");
        EXPECT_EQ((*opened)["result"]["cwd"], later.string()) << opened->dump();
        const auto listed = first.request({{"command", "list_sessions"}});
        ASSERT_TRUE(listed && ok(*listed));
        EXPECT_EQ((*listed)["result"]["sessions"].size(), 2u) << listed->dump();
        ASSERT_TRUE(first.quit());
        EXPECT_FALSE(fs::exists(first.socket()));
        if (c.longPath) {
            const json saved = json::parse(readFile(folder / "state.json"), nullptr, false);
            ASSERT_TRUE(saved.is_object());
            ASSERT_EQ(saved["sessions"].size(), 2u) << saved.dump();
            EXPECT_EQ(saved["sessions"][1]["cwd"], later.string()) << saved.dump();
        } else {
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
                << "something was written into the read-only folder";
        }
    }
}

// Two launches started at the same instant, 50 times: each time exactly
// one runs and the other hands over to it and leaves. Every other pair
// looks for a running one as slowly as a loaded machine does (each local
// connect held 150 ms), which widens the moment both find nobody.
TEST(InstancePerSettingsFolder, TwoLaunchesStartedTogetherLeaveExactlyOneRunning) {
    zorvik::test::TempHome home;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("pair " + std::to_string(round));
        RunningApp::Options options = loginWithRuntime(home.path(), "run");
        if (round % 2 == 1) {
            options.environment["LD_PRELOAD"] = zorvik::test::preloadFirst(ZORVIK_HELD_CONNECT);
            options.environment["ZORVIK_TEST_HOLD_CONNECT_MS"] = "150";
        }
        RunningApp::Options optionsA = options, optionsB = options;
        optionsA.standardError = home.path() / "a.err";
        optionsB.standardError = home.path() / "b.err";
        RunningApp a(home.path(), optionsA);
        RunningApp b(home.path(), optionsB);
        ASSERT_TRUE(a.started() && b.started());

        RunningApp* left = nullptr;
        std::optional<int> status;
        ASSERT_TRUE(zorvik::test::eventually([&] {
            for (RunningApp* app : {&a, &b})
                if (const std::optional<int> ended = app->ended(); ended && !left) {
                    status = ended;
                    left = app;
                }
            return left != nullptr;
        })) << "both run";
        // It left because the other answered it, as the one that holds
        // the folder: the other runs on.
        RunningApp& runs = left == &a ? b : a;
        const fs::path leftSaid = home.path() / (left == &a ? "a.err" : "b.err");
        ASSERT_EQ(exitCodeOf(status), 0) << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status)) : "")
                                         << readFile(leftSaid);
        EXPECT_EQ(readFile(leftSaid), "");
        ASSERT_FALSE(runs.ended().has_value()) << "neither runs";
        // Every tenth serves its sessions before it is asked to quit.
        if (round % 10 == 9)
            ASSERT_FALSE(runs.firstSession().empty()) << "the one left does not answer";
        ASSERT_TRUE(runs.quit());
    }
    // Each restored and saved the one session the first opened.
    const json saved = json::parse(readFile(home.path() / ".config" / RunningApp::localConfigFolder / "state.json"),
                                   nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["sessions"].size(), 1u) << saved.dump();
}

} // namespace

namespace {

// A launch while the running one quits (its sessions still being ended)
// is not sent off to a window that will not come: it waits for the folder
// and then runs, restoring what the other saved.
TEST(InstancePerSettingsFolder, ALaunchWhileTheRunningOneQuitsRunsOnceItHasQuit) {
    zorvik::test::TempHome home;
    RunningApp first(home.path(), loginWithRuntime(home.path(), "run-a"));
    ASSERT_FALSE(first.firstSession().empty());
    // A program that ignores the hang-up keeps the quit busy until it is
    // killed.
    auto opened = first.request({{"command", "new_session"},
                                 {"args", {{"cwd", home.path().string()}, {"command", "trap '' HUP; echo held-$((6*7)); exec sleep 600"}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no answer");
    ASSERT_TRUE(zorvik::test::eventually([&] {
        const auto read = first.request({{"command", "read_session"}, {"args", {{"id", (*opened)["result"]["id"]}}}});
        return read && ok(*read) && (*read)["result"].value("text", "").find("held-42") != std::string::npos;
    })) << "the program did not start";

    const pid_t quitting = first.pid();
    ::kill(quitting, SIGTERM);
    RunningApp second(home.path(), loginWithRuntime(home.path(), "run-b"));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(exitCodeOf(first.waitForExit(60s)), 0);
    ASSERT_FALSE(second.firstSession().empty()) << readFile(home.path() / "run-b.err");
    EXPECT_FALSE(second.ended().has_value()) << "the second left";
    const auto listed = second.request({{"command", "list_sessions"}});
    ASSERT_TRUE(listed && ok(*listed));
    EXPECT_EQ((*listed)["result"]["sessions"].size(), 2u) << listed->dump();
    ASSERT_TRUE(second.quit());
}

} // namespace
