#pragma once

namespace sonarglow {

// Brings this program to the front before one of its windows is shown: every visible window that takes
// focus is raised (where windows can be) and asks the window manager to activate it. A menu-bar program
// has no window of its own in front otherwise.
void activateApp();

// Whether this platform puts windows on a screen at all: not offscreen or minimal, which draw them
// nowhere (and where every raise would only log that it is not supported).
bool screenShowsWindows();

} // namespace sonarglow
