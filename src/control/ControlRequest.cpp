#include "control/ControlRequest.h"

#include "control/ControlFailure.h"
#include "platform/JsonField.h"
#include "text/Text.h"

#include <cmath>

namespace zorvik::ControlCommands {
namespace {

// A string value without its surrounding white space; none when it is not
// a string or nothing is left.
std::optional<std::string> trimmedText(const std::string* raw) {
    if (!raw)
        return std::nullopt;
    std::string text(text::trimWhitespace(*raw));
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

Request::Request(std::string command, std::optional<std::string> session, nlohmann::json args)
    : command_(std::move(command)), session_(std::move(session)), args_(std::move(args)) {
    if (!args_.is_object())
        args_ = nlohmann::json::object();
}

Request Request::fromObject(std::string command, const nlohmann::json& object) {
    const nlohmann::json* args = JsonField::object(object, "args");
    return Request(std::move(command), trimmedText(JsonField::string(object, "session")),
                   args ? *args : nlohmann::json::object());
}

bool Request::has(std::string_view key) const { return value(key) != nullptr; }

const nlohmann::json* Request::value(std::string_view key) const { return JsonField::member(args_, key); }

std::optional<std::string> Request::string(std::string_view key) const {
    return trimmedText(JsonField::string(args_, key));
}

std::optional<std::string> Request::rawString(std::string_view key) const {
    const std::string* raw = JsonField::string(args_, key);
    return raw ? std::optional(*raw) : std::nullopt;
}

std::optional<bool> Request::boolValue(std::string_view key) const {
    const nlohmann::json* v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> Request::intValue(std::string_view key) const {
    if (const auto whole = JsonField::integer(args_, key))
        return whole;
    const nlohmann::json* v = value(key);
    if (v && v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        // 2^63 is exactly representable; anything at or beyond it is not a
        // signed 64-bit value.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string Request::require(std::string_view key) const {
    if (auto text = string(key))
        return *text;
    throw Failure(command_ + " needs a \"" + std::string(key) + "\".");
}

} // namespace zorvik::ControlCommands
