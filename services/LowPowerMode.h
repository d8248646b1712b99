#pragma once

namespace sonarglow {

// Whether the system saves power: the power-saver profile is in force. False when that cannot be read
// (no system bus, no power-profiles daemon). Asks the system bus, so it may block for up to half a
// second: call it only where the answer is needed.
bool isLowPowerMode();

} // namespace sonarglow
