#include "platform/JsonField.h"

#include <cmath>

namespace zorvik::JsonField {

using json = nlohmann::json;

namespace {

// The value at `key`; none for a missing key or a null.
const json* present(const json& obj, std::string_view key) {
    const json* v = member(obj, key);
    return v && !v->is_null() ? v : nullptr;
}

// The value at `key` as a T when `accepts` it; none when absent.
template <class T>
std::optional<T> strictValue(const json& obj, std::string_view key, bool (json::*accepts)() const noexcept) {
    const json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!(v->*accepts)())
        throw Refused(std::string(key));
    return v->get<T>();
}

} // namespace

std::optional<std::string> strictText(const json& obj, std::string_view key) {
    return strictValue<std::string>(obj, key, &json::is_string);
}

std::optional<bool> strictFlag(const json& obj, std::string_view key) {
    return strictValue<bool>(obj, key, &json::is_boolean);
}

std::optional<double> strictNumber(const json& obj, std::string_view key) {
    return strictValue<double>(obj, key, &json::is_number);
}

std::optional<std::int64_t> strictInteger(const json& obj, std::string_view key) {
    const json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (const auto whole = integer(obj, key))
        return whole;
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw Refused(std::string(key));
}

const json* strictArray(const json& obj, std::string_view key) {
    const json* v = present(obj, key);
    if (v && !v->is_array())
        throw Refused(std::string(key));
    return v;
}

std::optional<std::vector<std::string>> strictTexts(const json& obj, std::string_view key) {
    const json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        throw Refused(std::string(key));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v->size(); ++i) {
        if (!(*v)[i].is_string())
            throw Refused(std::string(key) + "[" + std::to_string(i) + "]");
        out.push_back((*v)[i].get<std::string>());
    }
    return out;
}

} // namespace zorvik::JsonField
