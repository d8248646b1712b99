#pragma once

class QWindow;

namespace sonarglow {

// Brings the window just asked for to the front of this program: raised over the program's other
// windows (where windows can be raised) and asked to take the focus. The program's other windows are
// left where they are, so they keep their order. A window that takes no focus (or none) does nothing.
void activateApp(QWindow* asked);

// Whether this platform puts windows on a screen at all: not offscreen or minimal, which draw them
// nowhere (and where every raise would only log that it is not supported).
bool screenShowsWindows();

} // namespace sonarglow
