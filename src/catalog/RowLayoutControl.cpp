/*
 * Checks a layout requested over the control interface and builds it, or throws Invalid with a
 * sentence for the client. Unlike fromJson(), which falls back to the default, this path refuses
 * bad input. It checks the shape first, then the number of lines, then each name and last the
 * title, so the first problem in that order is the one reported.
 */
#include "catalog/RowLayout.h"

#include <nlohmann/json.hpp>

#include <set>

namespace zorvik {
namespace {

// Built from allRowTokens(), so the messages list a new part without being edited.
std::string partList() {
    std::string list;
    for (RowToken t : allRowTokens()) {
        if (!list.empty())
            list += ", ";
        list += toString(t);
    }
    return list;
}

} // namespace

nlohmann::json RowLayout::controlValue() const { return toJson(); }

RowLayout RowLayout::fromControl(const nlohmann::json& value) {
    const std::string maxText = std::to_string(maxLines);
    const std::string wrongShape = "rowLayout is {\"lines\": [[part, …], [part, …], …]}, one to " + maxText +
                                   " lines of: " + partList() + ". Anything left off is hidden.";

    // Points at the array inside the caller's value, which saves a copy. In the object form only
    // "lines" is read; other keys, \"hidden\" among them, are ignored.
    const nlohmann::json* taken = &value;
    if (value.is_object()) {
        auto it = value.find("lines");
        if (it == value.end())
            throw Invalid(wrongShape);
        taken = &*it;
    }

    if (!taken->is_array())
        throw Invalid(wrongShape);
    std::vector<std::vector<std::string>> lines;
    for (const auto& line : *taken) {
        if (!line.is_array())
            throw Invalid(wrongShape);
        std::vector<std::string> names;
        for (const auto& name : line) {
            if (!name.is_string())
                throw Invalid(wrongShape);
            names.push_back(name.get<std::string>());
        }
        lines.push_back(std::move(names));
    }

    // Counts only the outer array, so an empty line among others is accepted. The normalising
    // constructor would fold surplus lines silently; here they are refused.
    if (lines.empty() || lines.size() > static_cast<size_t>(maxLines))
        throw Invalid("rowLayout has one to " + maxText + " lines; got " + std::to_string(lines.size()) + ".");

    // One set spans all lines, so a part repeated on a different line is refused as well.
    std::set<std::string> seen;
    for (const auto& line : lines) {
        for (const auto& name : line) {
            if (!rowTokenFromString(name))
                throw Invalid("No row part “" + name + "”. Parts: " + partList() + ".");
            if (!seen.insert(name).second)
                throw Invalid("“" + name + "” is on the row twice.");
        }
    }
    if (!seen.contains(std::string(toString(RowToken::title))))
        throw Invalid("The title can't be hidden — put \"title\" on one of the lines.");

    // Passing none, not an empty list, is what hides the parts left off. A request of one line
    // with title and model shows those two and hides the other eight; an empty list would put the
    // eight back on their home lines.
    return RowLayout(lines, std::nullopt);
}

} // namespace zorvik
