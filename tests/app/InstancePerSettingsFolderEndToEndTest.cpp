// One Zorvik per settings folder, with two real processes of the built
// application on one temporary home, each with a runtime folder of its own
// as two logins on one home have. The second launch never takes the
// first's control socket, never restores or saves the sessions, and either
// hands over to the first or says why it does not start.
#include "RunningApp.h"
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
// one per folder).
TEST(InstancePerSettingsFolder, ALaunchThatCannotHandOverSaysWhyAndStartsNothing) {
    const AlertDisplay display;
    if (!display.connection)
        GTEST_SKIP() << "needs an X display to show the alert on";
    struct Case {
        const char* name;
        bool olderBuildRuns;
        std::string said;
    };
    const Case cases[] = {
        {"another-display", false,
         "Zorvik is already running on another display. It keeps its sessions and settings in \u201C{folder}\u201D "
         "too, and shows them on display offscreen. Two copies would each save over the other's sessions and "
         "settings, so this one does not start. Quit Zorvik there, or use it on that display."},
        {"older-build", true,
         "Zorvik is already running with these settings. Another Zorvik answers on \u201C{folder}/control.sock\u201D, "
         "the control socket of its settings folder. Two copies would each save over the other's sessions and "
         "settings, so this one does not start. Quit the other one first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorvik::test::TempHome home;
        const fs::path folder = home.path() / ".config" / RunningApp::localConfigFolder;
        // The first: Zorvik offscreen, or an older build's control socket.
        std::optional<RunningApp> first;
        int older = -1;
        if (c.olderBuildRuns) {
            fs::create_directories(folder);
            older = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (folder / "control.sock").c_str());
            ASSERT_EQ(::bind(older, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(older, 16), 0);
        } else {
            first.emplace(home.path(), loginWithRuntime(home.path(), "run-a"));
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
        if (c.olderBuildRuns) {
            EXPECT_FALSE(fs::exists(folder / "instance.sock")) << "the refused launch claimed the folder";
            EXPECT_FALSE(fs::exists(folder / "state.json")) << "the refused launch saved sessions";
            ::close(older);
        } else {
            const auto listed = first->request({{"command", "list_sessions"}});
            EXPECT_TRUE(listed && ok(*listed)) << "the first stopped answering";
        }
    }
}

} // namespace
