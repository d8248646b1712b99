#pragma once

#include "platform/audio/AudioHardware.h"

#include <atomic>

namespace sonarglow {

// One meter period: the buffer at position i of `input` is the stereo mixdown of slot i. Each of the first
// `slotCount` levels (linear RMS) rises at once to its buffer's RMS and otherwise falls by 0.96 per call; a
// buffer that is null or holds under 4 bytes only falls, one whose mean square is not a positive finite
// number counts as silence. Slots without a buffer become 0, and all of them with no buffer at all.
// Levels are stored and loaded relaxed. Real-time safe: no lock, no allocation.
void updateMeterLevels(const AudioBufferList& input, std::atomic<float>* levels, unsigned slotCount);

} // namespace sonarglow
