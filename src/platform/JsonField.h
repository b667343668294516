#pragma once

// Zorvik's one way of reading a typed field of parsed JSON (outside input:
// status records, transcripts, saved sessions), under one of two policies.
//
// Lenient (transcript lines, where only what is usable matters): a missing
// key, a null and a value of another type than the one asked for all count
// as absent.
//
// Strict (records Zorvik or its hooks wrote, which are whole or refused): a
// missing key or a null is absent; a value of another type is refused with
// JsonField::Refused, which names the path of the field ("names[2]" below
// the object read). The reader of the record catches it and drops the
// record.
//
// Pure functions over the value given; any thread.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::JsonField {

// ---- Lenient ----------------------------------------------------------

// A flag matters only when it is true; an integer must fit a signed 64-bit
// value (floats and larger numbers count as absent).
inline const nlohmann::json* member(const nlohmann::json& obj, std::string_view key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

inline const nlohmann::json* object(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

inline const nlohmann::json* array(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

inline const std::string* string(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Any number, integer or not.
inline std::optional<double> number(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

inline bool isTrue(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

inline std::optional<std::int64_t> integer(const nlohmann::json& obj, std::string_view key) {
    const auto* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    return std::nullopt;
}

// ---- Strict -----------------------------------------------------------

class Refused : public std::runtime_error {
public:
    explicit Refused(std::string path)
        : std::runtime_error("unexpected type at " + path), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::optional<std::string> strictText(const nlohmann::json& obj, std::string_view key);
std::optional<bool> strictFlag(const nlohmann::json& obj, std::string_view key);
// An integer that fits a signed 64-bit value; a number written with a
// fraction counts only when the fraction is zero.
std::optional<std::int64_t> strictInteger(const nlohmann::json& obj, std::string_view key);
std::optional<double> strictNumber(const nlohmann::json& obj, std::string_view key);
// An array of strings.
std::optional<std::vector<std::string>> strictTexts(const nlohmann::json& obj, std::string_view key);
// An array of any values; null when absent.
const nlohmann::json* strictArray(const nlohmann::json& obj, std::string_view key);

// The texts at `keys`, in their order, when every one is there; none when
// any is missing or null. Every key is read, so a value of another type is
// refused wherever it stands.
template <std::size_t N>
std::optional<std::array<std::string, N>> strictRequiredTexts(const nlohmann::json& obj,
                                                              const std::string_view (&keys)[N]) {
    std::array<std::optional<std::string>, N> found;
    for (std::size_t i = 0; i < N; ++i)
        found[i] = strictText(obj, keys[i]);
    std::array<std::string, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i])
            return std::nullopt;
        texts[i] = std::move(*found[i]);
    }
    return texts;
}

// A whole record read under the strict policy: `read` builds it from the
// object; a value that is not an object, or a field `read` had refused,
// gives none.
template <class Read>
auto strictRecord(const nlohmann::json& value, Read read) -> std::optional<decltype(read(value))> {
    if (!value.is_object())
        return std::nullopt;
    try {
        return read(value);
    } catch (const Refused&) {
        return std::nullopt;
    }
}

// ---- Parsing a line ---------------------------------------------------

// Parses one line; anything that is not a JSON object gives null.
inline nlohmann::json parseObject(std::string_view line) {
    nlohmann::json j = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!j.is_object()) return nlohmann::json();
    return j;
}

// The same, keeping only the listed top-level keys. Transcript lines carry
// large values nobody here reads (tool output, file snapshots); not storing
// them makes parsing a tail window markedly cheaper. The line must still be
// valid JSON as a whole.
template <std::size_t N>
nlohmann::json parseObjectKeeping(std::string_view line, const std::array<std::string_view, N>& keys) {
    const nlohmann::json::parser_callback_t keep = [&keys](int depth, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        if (depth != 1 || event != nlohmann::json::parse_event_t::key) return true;
        const auto& key = parsed.get_ref<const std::string&>();
        for (std::string_view k : keys)
            if (key == k) return true;
        return false;
    };
    nlohmann::json j = nlohmann::json::parse(line.begin(), line.end(), keep, false);
    if (!j.is_object()) return nlohmann::json();
    return j;
}

} // namespace zorvik::JsonField
