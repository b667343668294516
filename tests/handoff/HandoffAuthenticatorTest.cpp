// Who may take the sessions over: the token, the order of the checks, and
// real processes run from signed bundles made with the signing tool.
#include "handoff/HandoffAuthenticator.h"
#include "handoff/HandoffWire.h"

#include "../update/BundleFixture.h"
#include "ProgramRuns.h"
#include "update/CodeSignature.h"
#include "update/Crypto.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the verdict on a peer process in two ways: a table feeds verify hand-built RunningCode
// values, then live child processes have their code read by process ID. The fixture makes two
// signing keys, an installed bundle and a listening socket. A test starts a bundle's program,
// takes the process ID from the accepted socket and compares the resulting verdict as text. The
// listener has to exist before a child starts, since the child is handed the path to connect to.
extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace HandoffAuthenticator;

const std::string signedIdentifier = "com.zorvik.terminal.test";

// Folds acceptance and refusal into one string, so a single comparison also covers the details a
// refusal carries.
std::string verdict(const std::optional<Refusal>& refusal) { return refusal ? refusal->text() : "accepted"; }

TEST(HandoffAuthenticator, TokensAreFreshHexadecimalAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto token = makeToken();
        ASSERT_TRUE(token);
        ASSERT_EQ(token->size(), 64u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    // The set drops duplicates, so one repeated token would leave 49 entries or fewer.
    EXPECT_EQ(seen.size(), 50u);

    const std::string t(64, 'a');
    struct Case {
        std::string a, b;
        bool match;
    };
    // Differences sit at both ends and in the length, so a comparison that skips the first or last
    // character, or stops at the shorter string, fails a row.
    const Case cases[] = {
        {t, t, true},
        {t, t.substr(0, 63), false},          // a prefix
        {t, t + "a", false},                  // longer
        {t, t.substr(0, 63) + "b", false},    // the last character
        {t, "b" + t.substr(1), false},        // the first character
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokensMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(HandoffAuthenticator, CheaperChecksComeFirst) {
    const RunningCode own{{signedIdentifier, "TEAMTEAMTE"}, fs::path("/opt/Zorvik.app")};
    const std::string token(64, 'c');
    struct Case {
        const char* what;
        std::optional<std::int32_t> peerPID;
        std::int64_t version;
        std::string presented;
        std::function<RunningCode()> peer;
        std::string expected;
        // Whether verify should call the peer function at all. Reading a process's code has to
        // wait until the process ID, version and token have passed.
        bool peerAsked;
    };
    const auto same = [&] { return own; };
    // Some rows are wrong in several ways to show which check answers first: the first has no
    // peer, version 2 and a bad token, yet expects noPeer. The bad token is 63 c's and a d, so it
    // has the right length and differs in its last character. An exception from the peer function,
    // whatever its type here, must come back as an unsigned refusal and not escape verify.
    const Case cases[] = {
        {"no peer before anything", std::nullopt, 2, "wrong", same, "noPeer", false},
        {"another process, right token", 4343, 1, token, same, "wrongProcess(expected: 4242, found: 4343)", false},
        {"version before token", 4242, 2, "wrong", same, "protocolVersion(2)", false},
        {"a wrong token", 4242, 1, token.substr(1) + "d", same, "badToken", false},
        {"unreadable code", 4242, 1, token, [] () -> RunningCode { throw Refusal::unsignedCode("no signing identifier"); },
         "unsigned(\"no signing identifier\")", true},
        {"another failure", 4242, 1, token, [] () -> RunningCode { throw std::runtime_error("gone"); },
         "unsigned(\"gone\")", true},
        {"another identifier of the team", 4242, 1, token,
         [&] { return RunningCode{{"com.other.app", "TEAMTEAMTE"}, own.bundle}; },
         "differentSigner(expected: \"TEAMTEAMTE/com.zorvik.terminal.test\", found: \"TEAMTEAMTE/com.other.app\")",
         true},
        {"no bundle", 4242, 1, token, [&] { return RunningCode{own.identity, std::nullopt}; }, "wrongBundle(\"none\")",
         true},
        {"another place", 4242, 1, token, [&] { return RunningCode{own.identity, fs::path("/tmp/Zorvik.app")}; },
         "wrongBundle(\"/tmp/Zorvik.app\")", true},
        {"all well", 4242, 1, token, same, "accepted", true},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const auto peer = [&] {
            asked = true;
            return c.peer();
        };
        EXPECT_EQ(verdict(verify(c.peerPID, 4242, peer, own, "/opt/Zorvik.app", c.presented, token, c.version)),
                  c.expected)
            << c.what;
        // The right verdict is not enough: reading the peer's code too early fails here.
        EXPECT_EQ(asked, c.peerAsked) << c.what;
    }
}

// Signed bundles holding a small program that connects to a socket, run
// as real processes.
class SignedPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = fs::path(dir.path().toStdString());
        tool = fs::path(ZORVIK_BINARY_DIR) / "tools/zorvik-codesign/zorvik-codesign";
        run({tool.string(), "keygen", (root / "t.key").string(), (root / "t.pub").string()});
        // The second key gives a second team, for a bundle with the right identifier but the wrong
        // signer.
        run({tool.string(), "keygen", (root / "u.key").string(), (root / "u.pub").string()});
        installed = bundle(root / "Applications", "t.key");
        socketPath = (root / "h.sock").string();
        listener = HandoffWire::listen(socketPath);
    }
    void TearDown() override {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int fd : sockets)
            ::close(fd);
        // TearDown also runs when SetUp stopped early, and then the listener is still -1.
        if (listener >= 0)
            ::close(listener);
    }

    // ASSERT_EQ needs a function returning void, and its failure leaves just this helper: the
    // caller continues with its next line.
    static void run(const std::vector<std::string>& args) {
        const test::Ran ran = test::runToEnd(args.front(), args);
        ASSERT_EQ(ran.status, 0) << test::commandLine(args.front(), args) << "\n" << ran.output;
    }

    // The property list and program must be in place before signing. Use a new folder for each
    // call, because copy_file throws when the target exists.
    fs::path bundle(const fs::path& folder, const std::string& key) {
        const fs::path app = folder / "Zorvik.app";
        test::writeFile(app / "Contents/Info.plist", test::infoPlist(signedIdentifier, "2.0.0"));
        fs::create_directories(app / "Contents/bin");
        fs::copy_file(ZORVIK_HANDOFF_PEER_CHILD, app / "Contents/bin/zorvik");
        run({tool.string(), "sign-bundle", app.string(), (root / key).string()});
        return app;
    }

    // Derives the team from the public key file, so expected texts follow the freshly made keys.
    // Reading with >> leaves out a trailing newline.
    std::string team(const std::string& pub) const {
        std::ifstream in(root / pub);
        std::string text;
        in >> text;
        return CodeSignature::teamIdentifier(*Crypto::fromBase64<32>(text));
    }

    // Starts the bundle's program and accepts its connection.
    std::pair<pid_t, int> connectFrom(const fs::path& app) {
        // Named so that the pointers in argv stay valid through the spawn.
        const std::string program = (app / "Contents/bin/zorvik").string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(socketPath.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        const auto accepted = HandoffWire::acceptOne(listener, 60);
        EXPECT_TRUE(accepted);
        // The fixture closes this socket in TearDown, so tests must not close it themselves.
        sockets.push_back(accepted.value_or(-1));
        return {pid, accepted.value_or(-1)};
    }

    std::string check(int socket, pid_t expected, const RunningCode& own) {
        const auto pid = peerPID(socket);
        // Dereferencing pid relies on verify answering noPeer before it calls the lambda.
        return verdict(verify(pid, expected, [&] { return code(*pid); }, own, installed, token, token, 1));
    }

    // A Unix socket path must fit in 108 bytes on Linux; this folder plus "/h.sock" takes 24.
    QTemporaryDir dir{"/tmp/hauth-XXXXXX"};
    fs::path root, tool, installed;
    std::string socketPath;
    int listener = -1;
    std::vector<pid_t> children;
    std::vector<int> sockets;
    const std::string token = std::string(64, 'e');
};

TEST_F(SignedPeers, OnlyTheInstalledSignedProgramIsAccepted) {
    const std::string t = team("t.pub"), u = team("u.pub");
    // With equal teams the different signer case below would prove nothing.
    ASSERT_NE(t, u);
    const RunningCode own{{signedIdentifier, t}, installed};

    const auto [pid, socket] = connectFrom(installed);
    EXPECT_EQ(peerPID(socket), pid);
    EXPECT_EQ(code(pid), own);
    EXPECT_EQ(check(socket, pid, own), "accepted");
    // Reached through a link, the installed place is the same place.
    fs::create_directory_symlink(root / "Applications", root / "Linked");
    EXPECT_EQ(verdict(verify(pid, pid, [&] { return code(pid); }, own, root / "Linked/Zorvik.app", token, token, 1)),
              "accepted");

    fs::create_directories(root / "Copy/Zorvik.app");
    // The signature files are copied too, so the identity still matches and the place alone is
    // wrong.
    fs::copy(installed, root / "Copy/Zorvik.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto [copyPid, copySocket] = connectFrom(root / "Copy/Zorvik.app");
    EXPECT_EQ(check(copySocket, copyPid, own), "wrongBundle(\"" + (root / "Copy/Zorvik.app").string() + "\")");

    // This bundle is also in the wrong place, but the signer is expected to be named first.
    const fs::path other = bundle(root / "Other", "u.key");
    const auto [otherPid, otherSocket] = connectFrom(other);
    EXPECT_EQ(check(otherSocket, otherPid, own),
              "differentSigner(expected: \"" + t + "/" + signedIdentifier + "\", found: \"" + u + "/" + signedIdentifier + "\")");

    // Another process of ours that is not the one launched.
    EXPECT_EQ(check(otherSocket, pid, own),
              "wrongProcess(expected: " + std::to_string(pid) + ", found: " + std::to_string(otherPid) + ")");
}

TEST_F(SignedPeers, AProgramReplacedAfterItStartedIsUnsigned) {
    const fs::path app = bundle(root / "Replaced", "t.key");
    const auto [pid, socket] = connectFrom(app);
    const fs::path program = app / "Contents/bin/zorvik";
    test::writeFile(root / "replacement", "#!/bin/sh\n");
    // A rename swaps the directory entry while the running process keeps its old file, so the path
    // no longer leads to the code being executed.
    fs::rename(root / "replacement", program);
    EXPECT_EQ(verdict(verify(peerPID(socket), pid, [&] { return code(pid); },
                             RunningCode{{signedIdentifier, team("t.pub")}, app}, app, token, token, 1)),
              "unsigned(\"" + program.string() + " was replaced after it started\")");
}

TEST_F(SignedPeers, ProgramsOutsideASignedBundleAreUnsigned) {
    // This test program runs from the build folder, not from a bundle.
    EXPECT_THROW(currentCode(), Refusal);
    // This block would pass silently if nothing were thrown; the EXPECT_THROW above covers that.
    try {
        currentCode();
    } catch (const Refusal& r) {
        EXPECT_EQ(r.kind(), Refusal::Kind::unsignedCode);
        EXPECT_NE(r.text().find("is not inside an application bundle"), std::string::npos) << r.text();
    }
    // A bundle without an identifier.
    const fs::path app = root / "Nameless/Zorvik.app";
    // Built by hand because bundle() would write an identifier and sign. Though no signature
    // exists either, the refusal must name the missing identifier.
    test::writeFile(app / "Contents/Info.plist", test::infoPlist("", "2.0.0"));
    fs::create_directories(app / "Contents/bin");
    fs::copy_file(ZORVIK_HANDOFF_PEER_CHILD, app / "Contents/bin/zorvik");
    const auto [pid, socket] = connectFrom(app);
    try {
        code(pid);
        ADD_FAILURE() << "read a nameless bundle";
    } catch (const Refusal& r) {
        EXPECT_EQ(r.text(), "unsigned(\"no signing identifier\")");
    }
}

TEST_F(SignedPeers, TheReceivingSideChecksWhoListens) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockets.push_back(client);
    const auto address = HandoffWire::unixAddress(socketPath);
    // Connecting succeeds once the connection is queued, so no accept is needed. The listener
    // belongs to this process, hence getpid() as the expected peer.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
    EXPECT_EQ(verdict(checkListener(client, ::getpid())), "accepted");
    EXPECT_EQ(verdict(checkListener(client, 4242)),
              "wrongProcess(expected: 4242, found: " + std::to_string(::getpid()) + ")");
    int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockets.push_back(unconnected);
    // This empty result is what verify turns into noPeer in the table above.
    EXPECT_EQ(peerPID(unconnected), std::nullopt);
}

} // namespace
} // namespace zorvik
