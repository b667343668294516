#pragma once

#include "models/UnsavedInput.h"

#include <optional>

namespace zorvik::UnsavedWindowInput {

// What the application's windows hold that a live update now would lose,
// in the store's order: a modal window, or a window-modal dialog on a
// visible window, then a visible window's focused text field (a line edit
// or a text editor) holding text. None without a widget application.
// Main thread.
std::optional<UnsavedInput> read();

} // namespace zorvik::UnsavedWindowInput
