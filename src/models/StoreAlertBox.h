#pragma once

#include "models/StoreServices.h"

class QWidget;

namespace zorvik {

// The desktop's question box for a store alert, modal over `parent` (or
// the whole application without one). Returns the index of the button
// pressed, -1 when the box was closed or no widget application runs.
// Main thread.
int execStoreAlert(const StoreAlert& alert, QWidget* parent = nullptr);

} // namespace zorvik
