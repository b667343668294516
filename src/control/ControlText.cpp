/*
 * Compares and lower-cases UTF-8 text through QString, so case rules reach letters beyond ASCII;
 * the sizes are passed because a view need not end in a null.
 */
#include "control/ControlText.h"

#include <QString>

namespace zorvik::controltext {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

std::string lowercased(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

} // namespace zorvik::controltext
