#pragma once

#include "platform/SerialQueue.h"

#include <string>

namespace zorvik {

// Plays sound-theme events ("bell", "message-new-instant") through the
// desktop's event-sound library, on a thread of its own so a slow sound
// server never stalls the caller. Without a sound server, or without the
// event in any installed theme, it plays nothing and says nothing: a
// missing sound is not something the user must be told about.
class EventSoundPlayer {
public:
    struct Identity {
        std::string appName = "Zorvik Terminal";
        std::string appID = "com.zorvik.terminal";
        std::string iconName = "zorvik";
    };

    EventSoundPlayer();
    explicit EventSoundPlayer(Identity identity);
    ~EventSoundPlayer();
    EventSoundPlayer(const EventSoundPlayer&) = delete;
    EventSoundPlayer& operator=(const EventSoundPlayer&) = delete;

    // Queues the event; returns at once.
    void play(std::string event, std::string description = {});

    // Waits until everything queued so far has been handed to the sound
    // library; true when the library could be opened for it.
    bool waitUntilIdle();

private:
    struct Context;

    Identity identity_;
    Context* context_ = nullptr; // touched only on queue_
    bool opened_ = false;        // touched only on queue_
    SerialQueue queue_;
};

} // namespace zorvik
