#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"
#include "snapshot/ScreenSnapshot.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik {

// One handed-over terminal: the session it belongs to and the process
// running on it. Its pseudo-terminal master travels in the same frame.
struct HandoffTerminal {
    std::string id;
    std::int32_t pid = 0;
    bool operator==(const HandoffTerminal&) const = default;
};

// The twenty-one messages of a live update, in wire order. "giving" is the
// running version, "receiving" the new one. One message is the payload of
// one frame.
namespace HandoffMessages {

using Time = std::chrono::system_clock::time_point;

inline constexpr std::int64_t protocolVersion = 1;

struct Hello { // receiving: the greeting with the per-handoff token
    std::int64_t protocolVersion = 0;
    std::string token;
    std::string version;
    // What this side reads of a screen: the giving side fits each screen
    // within them before it sends it. Left out: ScreenSnapshot::kFixedBounds.
    std::optional<ScreenSnapshot::Bounds> screenBounds;
    bool operator==(const Hello&) const = default;
};
struct Welcome { // giving: the store and every session
    HandoffStoreRecord store;
    std::vector<HandoffSessionRecord> sessions;
    // The giving side sends screens after `snapshotsDone` when `prepared`
    // names the ones `ready` waits for. Left out when false.
    bool laterScreens = false;
    // With later screens, every screen can go with its tail (`screenTail`)
    // when `prepared` asks for them. Left out when false.
    bool screenTails = false;
    // The giving side keeps its window, and the typed input it takes goes
    // on reaching the programs, until `prepared` agreed and the receiving
    // side says `keyboardTaken`; then what it had not written follows in
    // `inputHandedOver`. Left out when false.
    bool keyboardHandOver = false;
    // The giving side takes `closed` from the cut-over on, not only in the
    // trial: a session whose program ended over there before it is neither
    // waited for nor taken back. Left out when false.
    bool closedBeforeTrial = false;
    // What this side reads of a screen given back (`takeBack`). Left out:
    // ScreenSnapshot::kFixedBounds.
    std::optional<ScreenSnapshot::Bounds> screenBounds;
    bool operator==(const Welcome&) const = default;
};
struct Refused { // giving
    std::string reason;
    bool operator==(const Refused&) const = default;
};
struct Prepared { // receiving
    // Only after a welcome that offers later screens: the sessions whose
    // screens `ready` waits for. Those come first, then `snapshotsDone`,
    // then every other screen and a second `snapshotsDone`. Unset (left
    // out): every screen comes before the one `snapshotsDone`.
    std::optional<std::vector<std::string>> firstScreens;
    // This side answers `takeBack` from here on, before `ready` too. Left
    // out when false.
    bool givesScreensBack = false;
    // This side counts what it reads of each terminal in the read tally
    // beside the socket (HandoffReadTally). Left out when false.
    bool talliesReads = false;
    // Only after a welcome that offers them: each screen is captured
    // while the giving side still reads its terminal; this side says
    // `screenInPlace` once that screen shows here, and the giving side then
    // stops reading and sends what it read since the capture
    // (`screenTail`). Left out when false.
    bool screenTails = false;
    // Only after a welcome that offers it: this side holds the typed input
    // for each terminal from its attachment on, says `keyboardTaken` once
    // its window has the keyboard, and writes the held input after what
    // `inputHandedOver` brings. Left out when false.
    bool keyboardHandOver = false;
    bool operator==(const Prepared&) const = default;
};
struct Terminals { // giving: the n-th descriptor of the frame is the n-th terminal's master
    std::vector<HandoffTerminal> terminals; // "_0" on the wire; at most 64
    Time detachedAt{};
    bool operator==(const Terminals&) const = default;
};
struct Snapshot { // giving: one pane's compressed screen, carried unchanged
    std::string id;
    std::string data; // bytes
    bool operator==(const Snapshot&) const = default;
};
struct SnapshotsDone { // giving
    bool operator==(const SnapshotsDone&) const = default;
};
struct Ready { // receiving
    std::int64_t attached = 0;
    std::int64_t gapMilliseconds = 0;
    // This side gives its screens back when a rolled-back trial asks with
    // `takeBack`. Left out when false.
    bool givesScreensBack = false;
    // This side listens on the control socket the release passes it, so
    // that no client connecting in between is refused. Left out when false.
    bool takesControlSocket = false;
    bool operator==(const Ready&) const = default;
};
struct Released { // giving; with the listening control socket when Ready took it, else none
    // Where the main window is now, with and without the window manager's
    // frame, as the welcome gives them: the user may have moved or resized
    // it since. Left out when unknown.
    std::optional<std::string> windowFrame;
    std::optional<std::string> windowClientArea;
    bool operator==(const Released&) const = default;
};
struct Heartbeat { // receiving, every second of the trial
    std::int64_t sequence = 0;
    std::map<std::string, std::uint64_t> bytesRead; // session id → bytes read from its terminal
    bool operator==(const Heartbeat&) const = default;
};
struct Created { // receiving: a session opened during the trial; one descriptor
    HandoffSessionRecord record;
    std::int32_t pid = 0;
    bool operator==(const Created&) const = default;
};
struct Closed { // receiving: a session closed during the trial (or, when welcomed so, from the cut-over on)
    std::string id;
    bool operator==(const Closed&) const = default;
};
struct Updated { // receiving: the current picture during the trial
    HandoffStoreRecord store;
    std::vector<HandoffSessionRecord> sessions;
    bool operator==(const Updated&) const = default;
};
struct Failed { // receiving
    std::string reason;
    bool operator==(const Failed&) const = default;
};
struct Commit { // giving
    bool operator==(const Commit&) const = default;
};
struct Quitting { // receiving
    bool operator==(const Quitting&) const = default;
};
// giving, only to a side whose `ready` offered its screens back: the trial
// is rolled back. The receiving side stops reading its terminals and
// answers with a `snapshot` per terminal, then `snapshotsDone`.
struct TakeBack {
    std::map<std::string, std::int64_t> scrollback; // session id → scrollback lines to keep
    bool operator==(const TakeBack&) const = default;
};
// receiving, only when both sides agreed on screen tails: a screen is in
// place here, waiting for its tail.
struct ScreenInPlace {
    std::string id;
    bool operator==(const ScreenInPlace&) const = default;
};
// giving, only when both sides agreed on screen tails: the output this side
// read of the terminal after capturing its screen, already answered here.
// From now on the receiving side reads the terminal.
struct ScreenTail {
    std::string id;
    std::string data; // bytes
    bool operator==(const ScreenTail&) const = default;
};
// receiving, only when both sides agreed on the keyboard hand-over: its
// window has the keyboard (or will not be given it), so no key typed from
// now on reaches the giving side's windows.
struct KeyboardTaken {
    bool operator==(const KeyboardTaken&) const = default;
};
// Only when both sides agreed on the keyboard hand-over. giving, after
// `keyboardTaken` (or before `commit` without it): every key its windows
// got has reached its terminals, which take no more typed input; this is
// what it was given for each terminal and had not written yet, to be
// written first. receiving, while giving its screens back after `takeBack`:
// the typed input it held or had not written, which the giving side writes
// after its own.
struct InputHandedOver {
    std::map<std::string, std::string> input; // session id → bytes
    bool operator==(const InputHandedOver&) const = default;
};

} // namespace HandoffMessages

using HandoffMessage =
    std::variant<HandoffMessages::Hello, HandoffMessages::Welcome, HandoffMessages::Refused, HandoffMessages::Prepared,
                 HandoffMessages::Terminals, HandoffMessages::Snapshot, HandoffMessages::SnapshotsDone,
                 HandoffMessages::Ready, HandoffMessages::Released, HandoffMessages::Heartbeat,
                 HandoffMessages::Created, HandoffMessages::Closed, HandoffMessages::Updated,
                 HandoffMessages::Failed, HandoffMessages::Commit, HandoffMessages::Quitting,
                 HandoffMessages::TakeBack, HandoffMessages::ScreenInPlace, HandoffMessages::ScreenTail,
                 HandoffMessages::KeyboardTaken, HandoffMessages::InputHandedOver>;

// A message that cannot be written (a text that is not UTF-8) or a
// payload that is no message. Its text is never shown to the user.
class HandoffMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON form: one object with one member, named after the kind
// ("hello", "snapshotsDone", …), whose value holds the fields. Dates are
// milliseconds since 1970 with their fraction (read back to the
// microsecond), bytes standard Base64, absent optionals left out. Any
// thread.
namespace HandoffMessageJson {

// The kind's name, which is also its JSON key.
std::string_view name(const HandoffMessage& message);

// Compact JSON text. Throws HandoffMessageError for a text that is not
// UTF-8.
std::string encode(const HandoffMessage& message);
// The text encode gives for Snapshot{id, data}, from the bytes where they
// are: no copy of megabytes into the message first.
std::string encodeSnapshot(const std::string& id, std::span<const std::uint8_t> data);

// Throws HandoffMessageError for anything that is not exactly one known
// kind with every field of its type; unknown members are ignored. A
// snapshot's bytes are decoded over the payload's own buffer, which becomes
// their string: no second buffer of megabytes.
HandoffMessage decode(std::string payload);

} // namespace HandoffMessageJson
} // namespace zorvik
