#pragma once

#include "models/StoreServices.h"

class QMessageBox;
class QWidget;

namespace zorvik::AlertBox {

// Asks the store's question as a window-modal box over `window` (a plain
// application-modal box when there is none or it is hidden), wide enough to
// show its title and text whole. Returns the index of the button pressed,
// -1 when the box was dismissed otherwise. Main thread; runs a nested loop.
int ask(QWidget* window, const StoreAlert& alert);

// The box `ask` shows, not yet shown: tests look at it and press its buttons.
QMessageBox* build(QWidget* window, const StoreAlert& alert);

} // namespace zorvik::AlertBox
