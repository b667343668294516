#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLineEdit;
class QWidget;

namespace zorvik::RenameField {

// The frameless, see-through field that stands over a drawn name while it
// is renamed in place; `owner` filters the field's keys and focus.
QLineEdit* create(QWidget* owner, const QString& placeholder, const QFont& font);

// Fills the field with the present name, in the name's colour.
void prepare(QLineEdit* field, const QString& text, const QColor& color);

// Shows the field and hands it the keyboard, all selected, on the next
// turn, once it stands in its place.
void present(QLineEdit* field);

} // namespace zorvik::RenameField
