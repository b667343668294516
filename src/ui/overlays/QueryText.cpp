/*
 * Prepares and compares filter text; blanks are trimmed on a UTF-8 copy because `trimBlanks` takes
 * bytes.
 */
#include "ui/overlays/QueryText.h"

#include "text/Text.h"

namespace zorvik::QueryText {

QString trimmed(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view kept = text::trimBlanks(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return QString::fromUtf8(kept.data(), qsizetype(kept.size()));
}

QString folded(const QString& query) { return trimmed(query).toLower(); }

// Folds only `text`: a query passed in unfolded with a capital in it would never match.
bool contains(const QString& text, const QString& foldedQuery) { return text.toLower().contains(foldedQuery); }

} // namespace zorvik::QueryText
