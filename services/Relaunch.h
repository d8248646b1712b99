#pragma once

namespace sonarglow {

// Starts a new instance of the program with the same arguments, then quits this one through the event
// loop, so its ordered stop still runs. A failed start is logged; this instance quits all the same.
void relaunchApp();

} // namespace sonarglow
