#include "capture/MeterLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonarglow {

namespace {

constexpr float kDecayPerPeriod = 0.96f;
// Two lanes of doubles, and the two floats they are made from (GCC's vector types, portable across
// targets).
typedef double DoublePair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

DoublePair squaresOfPair(const float* samples)
{
    FloatPair floats;
    std::memcpy(&floats, samples, sizeof floats);
    const DoublePair values = __builtin_convertvector(floats, DoublePair);
    return values * values;
}

// The sum of squares in double precision, over eight independent partial sums in four vector
// registers, so the additions overlap instead of waiting on one another.
double sumOfSquares(const float* samples, unsigned count)
{
    DoublePair a = {}, b = {}, c = {}, d = {};
    unsigned s = 0;
    for (; s + 8 <= count; s += 8) {
        a += squaresOfPair(samples + s);
        b += squaresOfPair(samples + s + 2);
        c += squaresOfPair(samples + s + 4);
        d += squaresOfPair(samples + s + 6);
    }
    const DoublePair total = (a + b) + (c + d);
    double sum = total[0] + total[1];
    for (; s < count; ++s)
        sum += double(samples[s]) * double(samples[s]);
    return sum;
}

} // namespace

void updateMeterLevels(const AudioBufferList& input, std::atomic<float>* levels, unsigned slotCount)
{
    const unsigned buffers = input.buffers ? std::min(input.count, slotCount) : 0;
    for (unsigned i = 0; i < buffers; ++i) {
        const AudioBuffer& buffer = input.buffers[i];
        const float decayed = std::max(0.0f, kDecayPerPeriod * levels[i].load(std::memory_order_relaxed));
        float rms = 0.0f;
        if (buffer.data && buffer.byteSize >= sizeof(float)) {
            const unsigned count = buffer.byteSize / sizeof(float);
            const double meanSquare = sumOfSquares(static_cast<const float*>(buffer.data), count) / double(count);
            if (meanSquare > 0.0 && std::isfinite(meanSquare))
                rms = float(std::sqrt(meanSquare));
        }
        levels[i].store(std::max(rms, decayed), std::memory_order_relaxed);
    }
    for (unsigned i = buffers; i < slotCount; ++i)
        levels[i].store(0.0f, std::memory_order_relaxed);
}

} // namespace sonarglow
