#pragma once

// Our text (UTF-8 in std::string) as Qt text: the one way views and
// desktop services turn it into a QString.

#include <QString>

#include <string_view>

namespace zorvik {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace zorvik
