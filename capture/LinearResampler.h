#pragma once

namespace sonarglow {

// Where a linear resampler stands between blocks: its step in input samples per output sample, its read
// position relative to the first sample of the next block (at least -1), and the last sample of the
// previous block, which stands at position -1.
struct ResamplerState {
    double step = 1.0;
    double position = 0.0;
    float lastSample = 0.0f;
};

// Resamples one mono block of n samples (n at least 1) by linear interpolation into `out` (room for
// `capacity` samples) and returns how many it wrote. `ratio` is the input rate over the output rate; one
// that is not above 0 counts as 1. Consecutive blocks join without a gap: a block's first outputs
// interpolate from the previous block's last sample. A block that would give more than `capacity`
// samples skips the rest of its input. Real-time safe.
unsigned resampleLinear(const float* block, unsigned n, double ratio, ResamplerState& state, float* out,
                        unsigned capacity);

} // namespace sonarglow
