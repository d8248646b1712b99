#pragma once

namespace sonarglow {

// Stateless sample helpers shared by the real-time capture callbacks and the analysis.
// They take no locks, allocate nothing and never fail; null or empty input is a no-op
// (or yields the documented value). Every array is the caller's and is used during the
// call only.

// Mono mix of interleaved frames: the mean of each frame's channels.
void downmixInterleaved(const float* in, float* out, unsigned frames, unsigned channels);

// Mono mix of one array per channel; a null channel counts as silence but still divides.
void downmixPlanar(const float* const* in, float* out, unsigned frames, unsigned channels);

// Replace infinities and NaNs by +0; every other sample stays bit-identical.
void sanitize(float* samples, unsigned count);

// The level below which the analysis counts a block as quiet (idle tick, gain freeze, presence).
inline constexpr float kQuietLevelDb = -68.0f;

// RMS level in dBFS, accumulated in double; -120 for nothing or a mean square <= 1e-12.
float rmsDb(const float* samples, unsigned count);

// True when every sample compares equal to 0 (so -0 counts, NaN does not); true for nothing.
bool isExactlyZero(const float* samples, unsigned count);

} // namespace sonarglow
