/*
 * Walks a fractional read position through each block, interpolating between neighbours, and
 * carries the position and the last sample to the next call in the caller's state.
 */
#include "capture/LinearResampler.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

unsigned resampleLinear(const float* block, unsigned n, double ratio, ResamplerState& state, float* out,
                        unsigned capacity)
{
    if (!block || n == 0)
        return 0;
    if (state.step != ratio)
        state.step = ratio > 0.0 ? ratio : 1.0;
    const double last = double(n) - 1.0;
    unsigned produced = 0;
    if (out && capacity > 0 && state.position < last) {
        do {
            const double index = std::floor(state.position);
            const int i = int(index);
            const float left = i < 0 ? state.lastSample : block[i];
            const float right = block[i + 1];
            out[produced++] = left + (right - left) * float(state.position - index);
            state.position += state.step;
        } while (state.position < last && produced < capacity);
    }
    // With ratio 2 and n = 4, outputs at 0 and 2 leave position 4, which becomes 0. The floor of
    // -1 matches the single older sample kept.
    state.position = std::max(state.position - double(n), -1.0);
    state.lastSample = block[n - 1];
    return produced;
}

} // namespace sonarglow
