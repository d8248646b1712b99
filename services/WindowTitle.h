#pragma once

class QWindow;

namespace sonarglow {

// Readies a window whose content runs up to its top edge: its platform window is made at once. On
// Linux the window manager draws the title bar, so no title is hidden. A null window does nothing.
void hideWindowTitle(QWindow* window);

} // namespace sonarglow
