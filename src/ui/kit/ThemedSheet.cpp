/*
 * Sets a sheet's name, title, size and modality; followTheme is not called here, so that falls to
 * the derived class.
 */
#include "ui/kit/ThemedSheet.h"

namespace zorvik {

ThemedSheet::ThemedSheet(QWidget* parent, const QString& objectName, const QString& title, int width, int height)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    if (height > 0)
        setFixedSize(width, height);
    else
        setFixedWidth(width);
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
}

} // namespace zorvik
