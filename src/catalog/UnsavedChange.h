#pragma once

#include <string>

namespace zorvik {

// The sentence for a change that applies now but did not reach the disk:
// why (the writer's sentence, such as "… No space left on device."), then
// that it is saved once the disk allows. One wording for the settings and
// the sessions, in control replies, toasts and the log.
inline std::string savedWhenTheDiskAllows(const std::string& why) {
    return why + " The change applies now; Zorvik saves it as soon as the disk allows.";
}

// Why a change is not on disk yet when the disk does not answer its
// write (a hung network mount, a dying USB stick): the write goes on.
inline constexpr const char* diskNotAnswering = "Zorvik could not save the change yet: the disk is not answering.";

// The same for a change the settings file cannot take while it is what it
// is (a link to a FIFO, a device, another user's file): why, then that
// the change applies but is not saved.
inline std::string appliesButIsNotSaved(const std::string& why) {
    return why + " The change applies now but is not saved.";
}

} // namespace zorvik
