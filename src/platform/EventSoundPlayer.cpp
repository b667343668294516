#include "platform/EventSoundPlayer.h"

#include "platform/LibraryFunctions.h"

#include <canberra.h>

#include <optional>

namespace zorvik {

namespace {

// The sound library, opened on the first sound rather than linked: loading
// it and its codecs at launch would cost every start-up for a bell that
// may never ring. Never closed: a library that made threads must stay.
struct SoundLibrary {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play) play = nullptr;

    // Null where the library or one of its functions is missing.
    static const SoundLibrary* load() {
        static const std::optional<SoundLibrary> library = []() -> std::optional<SoundLibrary> {
            SoundLibrary l;
            LibraryFunctions found("libcanberra.so.0");
            found.find(l.create, "ca_context_create");
            found.find(l.destroy, "ca_context_destroy");
            found.find(l.changeProps, "ca_context_change_props");
            found.find(l.open, "ca_context_open");
            found.find(l.play, "ca_context_play");
            if (found.failure())
                return std::nullopt;
            return l;
        }();
        return library ? &*library : nullptr;
    }
};

} // namespace

struct EventSoundPlayer::Context {
    const SoundLibrary* library = nullptr;
    ca_context* ca = nullptr;
    std::optional<SerialQueue::Clock::time_point> lastFailure;
};

EventSoundPlayer::EventSoundPlayer() : EventSoundPlayer(Identity{}) {}

EventSoundPlayer::EventSoundPlayer(Identity identity)
    : identity_(std::move(identity)), queue_("com.zorvik.event-sounds") {}

EventSoundPlayer::~EventSoundPlayer() {
    queue_.sync([this] {
        if (context_ && context_->ca)
            context_->library->destroy(context_->ca);
        delete context_;
        context_ = nullptr;
    });
}

void EventSoundPlayer::play(std::string event, std::string description) {
    if (event.empty())
        return;
    queue_.async([this, event = std::move(event), description = std::move(description)] {
        if (!context_) {
            context_ = new Context;
            context_->library = SoundLibrary::load();
            if (!context_->library || context_->library->create(&context_->ca) != CA_SUCCESS) {
                context_->ca = nullptr;
            } else {
                context_->library->changeProps(context_->ca, CA_PROP_APPLICATION_NAME, identity_.appName.c_str(),
                                        CA_PROP_APPLICATION_ID, identity_.appID.c_str(),
                                        CA_PROP_APPLICATION_ICON_NAME, identity_.iconName.c_str(), nullptr);
            }
        }
        if (!context_->ca)
            return;
        // Opened on demand, and again a while after a failure: the sound
        // server may start after us, but asking on every bell would only
        // repeat the sound library's complaints.
        if (!opened_) {
            const auto now = SerialQueue::Clock::now();
            if (context_->lastFailure && now - *context_->lastFailure < std::chrono::seconds(30))
                return;
            opened_ = context_->library->open(context_->ca) == CA_SUCCESS;
            if (!opened_) {
                context_->lastFailure = now;
                return;
            }
        }
        context_->library->play(context_->ca, 0, CA_PROP_EVENT_ID, event.c_str(), CA_PROP_EVENT_DESCRIPTION,
                        description.empty() ? event.c_str() : description.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                        "volatile", nullptr);
    });
}

bool EventSoundPlayer::waitUntilIdle() {
    bool opened = false;
    queue_.sync([&] { opened = opened_; });
    return opened;
}

} // namespace zorvik
