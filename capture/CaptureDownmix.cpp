/*
 * Reduces a hardware buffer list to one mono block and blanks output buffers, both without locks
 * or allocation. A single buffer goes to downmixInterleaved, while several are summed channel by
 * channel and scaled once at the end; both ways finish in sanitize.
 */
#include "capture/CaptureDownmix.h"

#include "analysis/LevelFunctions.h"

#include <algorithm>
#include <cstring>

namespace sonarglow {

unsigned downmixCaptureBuffers(const AudioBufferList* input, float* mono)
{
    if (!input || input->count == 0 || !input->buffers || !mono)
        return 0;
    unsigned frames = 0;
    if (input->count == 1) {
        const AudioBuffer& buffer = input->buffers[0];
        if (!buffer.data)
            return 0;
        const unsigned channels = std::max(1u, buffer.channels);
        // The byte size decides the frame count: 4096 bytes of two-channel float are 4096 / (2 *
        // 4) = 512 frames.
        frames = std::min(buffer.byteSize / (channels * unsigned(sizeof(float))), kMaxCaptureFrames);
        downmixInterleaved(static_cast<const float*>(buffer.data), mono, frames, channels);
    } else {
        const unsigned used = std::min(input->count, kMaxCaptureBuffers);
        unsigned totalChannels = 0;
        bool anyData = false;
        frames = kMaxCaptureFrames;
        for (unsigned i = 0; i < used; ++i) {
            const AudioBuffer& buffer = input->buffers[i];
            const unsigned channels = std::max(1u, buffer.channels);
            // Counted before the data test, so a buffer without data still weighs in the mean as
            // silence: one channel at 0.5 beside an empty one gives 0.25.
            totalChannels += channels;
            if (!buffer.data)
                continue;
            anyData = true;
            // The shortest buffer with data sets the length, so the mixing loop reads past the end
            // of none; starting from kMaxCaptureFrames applies the cap as well.
            frames = std::min(frames, buffer.byteSize / (channels * unsigned(sizeof(float))));
        }
        if (!anyData || frames == 0)
            return 0;
        std::fill(mono, mono + frames, 0.0f);
        for (unsigned i = 0; i < used; ++i) {
            const AudioBuffer& buffer = input->buffers[i];
            if (!buffer.data)
                continue;
            const unsigned channels = std::max(1u, buffer.channels);
            const float* samples = static_cast<const float*>(buffer.data);
            for (unsigned f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (unsigned c = 0; c < channels; ++c)
                    sum += samples[f * channels + c];
                mono[f] += sum;
            }
        }
        const float scale = 1.0f / float(totalChannels);
        for (unsigned f = 0; f < frames; ++f)
            mono[f] *= scale;
    }
    sanitize(mono, frames);
    return frames;
}

void silenceOutputBuffers(AudioBufferList* output)
{
    if (!output || !output->buffers)
        return;
    for (quint32 i = 0; i < output->count; ++i) {
        AudioBuffer& buffer = output->buffers[i];
        if (buffer.data && buffer.byteSize != 0)
            std::memset(buffer.data, 0, buffer.byteSize);
    }
}

} // namespace sonarglow
