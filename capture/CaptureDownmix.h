#pragma once

#include "platform/audio/AudioHardware.h"

namespace sonarglow {

// The most frames one callback hands on; longer blocks are cut to their first kMaxCaptureFrames.
inline constexpr unsigned kMaxCaptureFrames = 8192;
// Buffers beyond this many in one list are not mixed.
inline constexpr unsigned kMaxCaptureBuffers = 16;

// Mixes one IO cycle's input buffers to sanitized mono in `mono` (room for kMaxCaptureFrames) and
// returns the frame count. One buffer is read as interleaved frames (0 channels counts as 1). Several
// buffers (the first kMaxCaptureBuffers) are mixed as the mean of all their channels over the frames
// that every buffer with data holds; a buffer without data counts as silence. Real-time safe.
unsigned downmixCaptureBuffers(const AudioBufferList* input, float* mono);

// Fills every output buffer that has data and a size with zeros: the capture callbacks play nothing.
// Real-time safe; a null list is a no-op.
void silenceOutputBuffers(AudioBufferList* output);

} // namespace sonarglow
