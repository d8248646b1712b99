#include "capture/MeterLevels.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {
constexpr float kDecayPerPeriod = 0.96f;
}

void updateMeterLevels(const AudioBufferList& input, std::atomic<float>* levels, unsigned slotCount)
{
    const unsigned buffers = input.buffers ? std::min(input.count, slotCount) : 0;
    for (unsigned i = 0; i < buffers; ++i) {
        const AudioBuffer& buffer = input.buffers[i];
        const float decayed = std::max(0.0f, kDecayPerPeriod * levels[i].load(std::memory_order_relaxed));
        float rms = 0.0f;
        if (buffer.data && buffer.byteSize >= sizeof(float)) {
            const auto* samples = static_cast<const float*>(buffer.data);
            const unsigned count = buffer.byteSize / sizeof(float);
            double sum = 0.0;
            for (unsigned s = 0; s < count; ++s)
                sum += double(samples[s]) * double(samples[s]);
            const double meanSquare = sum / double(count);
            if (meanSquare > 0.0 && std::isfinite(meanSquare))
                rms = float(std::sqrt(meanSquare));
        }
        levels[i].store(std::max(rms, decayed), std::memory_order_relaxed);
    }
    for (unsigned i = buffers; i < slotCount; ++i)
        levels[i].store(0.0f, std::memory_order_relaxed);
}

} // namespace sonarglow
