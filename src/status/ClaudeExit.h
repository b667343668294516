#pragma once

#include "platform/WallTime.h"

#include <string>

namespace zorvik {

// The end of an agent conversation, as its end hook reported it.
struct ClaudeExit {
    std::string zorvikSession; // the terminal session's id
    std::string reason;        // "prompt_input_exit" when quit at the prompt, else the hook's word or "other"
    WallTime at{};

    bool operator==(const ClaudeExit&) const = default;
};

} // namespace zorvik
