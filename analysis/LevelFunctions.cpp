/*
 * Turns captured channels into one mono block, clears values that are not finite, and measures a
 * block's level or exact silence. The functions share no state, so each can be called by itself.
 */
#include "analysis/LevelFunctions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sonarglow {

void downmixInterleaved(const float* in, float* out, unsigned frames, unsigned channels)
{
    if (!in || !out || channels == 0 || frames == 0)
        return;
    if (channels == 1) {
        // A single channel needs no scaling; memmove also copes with in and out overlapping.
        std::memmove(out, in, std::size_t(frames) * sizeof(float));
        return;
    }
    const float k = 1.0f / float(channels);
    for (unsigned f = 0; f < frames; ++f) {
        const float* frame = in + std::size_t(f) * channels;
        float sum = 0.0f;
        for (unsigned c = 0; c < channels; ++c)
            sum += frame[c];
        out[f] = k * sum;
    }
}

void downmixPlanar(const float* const* in, float* out, unsigned frames, unsigned channels)
{
    if (!in || !out || channels == 0 || frames == 0)
        return;
    // The output is the running sum, so it must not overlap a channel array: clearing it would
    // erase that input.
    std::memset(out, 0, std::size_t(frames) * sizeof(float));
    for (unsigned c = 0; c < channels; ++c) {
        const float* channel = in[c];
        if (!channel)
            continue;
        for (unsigned f = 0; f < frames; ++f)
            out[f] += channel[f];
    }
    const float k = 1.0f / float(channels);
    for (unsigned f = 0; f < frames; ++f)
        out[f] *= k;
}

void sanitize(float* samples, unsigned count)
{
    if (!samples)
        return;
    constexpr std::uint32_t exponent = 0x7F800000u;
    for (unsigned i = 0; i < count; ++i) {
        // Infinities and NaNs have all exponent bits set. Testing the bits holds even under
        // compiler settings that assume finite arithmetic.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(samples[i]);
        samples[i] = (bits & exponent) == exponent ? 0.0f : samples[i];
    }
}

float rmsDb(const float* samples, unsigned count)
{
    if (!samples || count == 0)
        return -120.0f;
    double sum = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        const double s = samples[i];
        sum += s * s;
    }
    const double meanSquare = sum / double(count);
    // 1e-12 is exactly -120 dB, so the result joins the floor without a step and log10 never sees
    // 0. A constant 0.5 has mean square 0.25, about -6.02 dB.
    if (meanSquare <= 1e-12)
        return -120.0f;
    return float(10.0 * std::log10(meanSquare));
}

bool isExactlyZero(const float* samples, unsigned count)
{
    if (!samples)
        return true;
    for (unsigned i = 0; i < count; ++i) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

} // namespace sonarglow
