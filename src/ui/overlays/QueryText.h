#pragma once

#include <QString>

namespace zorvik::QueryText {

// What the overlays' filters match with: the text trimmed of blanks (tabs
// and space separators) at both ends (line ends stay), then lower-cased. Lower-casing is
// Unicode ("ÉCOLE" and "école" fold alike).
QString trimmed(const QString& text);
QString folded(const QString& query);

// True when `text`, lower-cased, contains the folded query.
bool contains(const QString& text, const QString& foldedQuery);

} // namespace zorvik::QueryText
