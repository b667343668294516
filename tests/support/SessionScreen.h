#pragma once

#include "RunningApp.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace zorvik::test {

// Everything a session's screen shows with its line breaks taken out (a
// long path wraps at the terminal's width).
inline std::string screenUnwrapped(std::string text) {
    std::erase(text, '\n');
    std::erase(text, '\r');
    return text;
}

// Types `line` into session `id` of `app` (typing must be on) and waits
// until the screen shows `wanted`; the screen's text then, unwrapped, or
// empty when it never showed.
inline std::string typeAndReadScreen(const RunningApp& app, const std::string& id, const std::string& line,
                                     const std::string& wanted) {
    using json = nlohmann::json;
    auto sent = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", line}, {"submit", true}}}});
    if (!sent || !ok(*sent))
        return {};
    auto shown = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                           [&](const json& r) {
                               return ok(r) && screenUnwrapped(r["result"]["text"].get<std::string>()).find(wanted) !=
                                                   std::string::npos;
                           },
                           std::chrono::minutes(1));
    return shown && ok(*shown) ? screenUnwrapped((*shown)["result"]["text"].get<std::string>()) : std::string();
}

} // namespace zorvik::test
