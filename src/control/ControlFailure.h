#pragma once

#include <exception>
#include <string>

namespace zorvik::ControlCommands {

// Every refusal of the control interface: one finished sentence that the
// client shows to the user as it stands.
class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

// The refusal while the application has no session store yet.
inline Failure startingUp() { return Failure("Zorvik is starting up and has no sessions yet. Try again in a moment."); }

} // namespace zorvik::ControlCommands
