/*
 * Reads version texts into three numbers and compares them in turn, as std::array orders, so 6.10
 * is above 6.9 and an equal version satisfies the minimum.
 */
#include "update/SystemVersion.h"

#include <QString>
#include <QSysInfo>

#include <charconv>
#include <string>

namespace zorvik::SystemVersion {

Triple minimum(std::string_view text) {
    Triple triple{0, 0, 0};
    std::size_t filled = 0;
    while (!text.empty() && filled < 3) {
        const auto dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        if (piece.empty())
            continue;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A piece must be a number to its end: "10.x.3" gives 10.0.3.
        triple[filled++] = error == std::errc() && end == piece.data() + piece.size() ? value : 0;
    }
    return triple;
}

Triple kernel(std::string_view release) {
    // Without the cut, the "7-18" of "6.1.7-18" would be no whole number and count 0.
    const auto end = release.find_first_not_of("0123456789.");
    return minimum(release.substr(0, end));
}

bool satisfies(std::string_view minimumText, std::string_view kernelRelease) {
    return kernel(kernelRelease) >= minimum(minimumText);
}

bool systemSatisfies(std::string_view minimumText) {
    return satisfies(minimumText, QSysInfo::kernelVersion().toStdString());
}

} // namespace zorvik::SystemVersion
