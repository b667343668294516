#pragma once

#include "ui/kit/ThemedPanel.h"

#include <QDialog>

namespace zorvik {

// The frame the application's sheets share: a titled dialog, modal to the
// window it is shown over, without a size grip, `width` wide and, when
// `height` is above 0, exactly that high (else as high as its content
// asks). The sheet draws itself through ThemedPanel. Main thread only.
class ThemedSheet : public QDialog, protected ThemedPanel {
    Q_OBJECT
protected:
    ThemedSheet(QWidget* parent, const QString& objectName, const QString& title, int width, int height = 0);
};

} // namespace zorvik
