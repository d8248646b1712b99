#pragma once

namespace sonarglow::launchAtLogin {

// Whether this platform can open the program at login: always, through the desktop's autostart.
bool supported();
// Whether the program opens at login, read back from the autostart entry each time.
bool isEnabled();
// Switches opening at login on (writes the autostart entry that runs this program's own binary) or off
// (removes it). A failure is logged as a warning; the state read afterwards is returned either way, so
// callers show and record what is really in force.
bool setEnabled(bool on);

} // namespace sonarglow::launchAtLogin
