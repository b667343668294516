#pragma once

class QWidget;

namespace zorvik {

// Tells a session's terminal whether its pane is the focused one (the
// cursor blinks only there) and, when it is, gives it the keyboard on the
// next turn of the event loop unless the user is typing in a text field.
void applyTerminalFocus(QWidget* terminal, bool focused);

} // namespace zorvik
