// The capture callbacks' work per IO block: mixing the buffers to mono and pushing into the ring; the
// meter's levels of its 40 slots per period; the microphone's resampling.
#include "capture/AudioLevelMeter.h"
#include "capture/CaptureDownmix.h"
#include "capture/LinearResampler.h"
#include "capture/MeterLevels.h"
#include "capture/SampleRing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace sonarglow;

namespace {

// buffers × channels of `frames` frames, filled with a ramp.
struct Block {
    std::vector<std::vector<float>> storage;
    std::vector<AudioBuffer> buffers;
    AudioBufferList list;

    Block(unsigned count, unsigned channels, unsigned frames)
    {
        storage.assign(count, std::vector<float>(size_t(frames) * channels));
        for (auto& samples : storage) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(i % 97) / 97.0f - 0.5f;
            buffers.push_back(AudioBuffer{channels, unsigned(samples.size() * sizeof(float)), samples.data()});
        }
        list = AudioBufferList{count, buffers.data()};
    }
};

void blockToRing(benchmark::State& state)
{
    const Block block(unsigned(state.range(0)), unsigned(state.range(1)), unsigned(state.range(2)));
    auto ring = std::make_unique<SampleRing>();
    float mono[kMaxCaptureFrames];
    for (auto _ : state) {
        const unsigned frames = downmixCaptureBuffers(&block.list, mono);
        if (!ring->push(mono, frames))
            ring->discardBacklog();
        benchmark::DoNotOptimize(mono);
    }
    state.SetItemsProcessed(state.iterations() * state.range(2));
}

// One meter period: a stereo buffer per slot.
void meterPeriod(benchmark::State& state)
{
    const Block block(unsigned(state.range(0)), 2, unsigned(state.range(1)));
    std::atomic<float> levels[AudioLevelMeter::kSlots] = {};
    for (auto _ : state) {
        updateMeterLevels(block.list, levels, AudioLevelMeter::kSlots);
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// One 512-frame microphone block from 44.1 kHz to 48 kHz, downmixed and resampled.
void microphoneBlock(benchmark::State& state)
{
    const Block block(1, 2, 512);
    std::vector<float> out(4096);
    ResamplerState resampler;
    float mono[kMaxCaptureFrames];
    for (auto _ : state) {
        const unsigned frames = downmixCaptureBuffers(&block.list, mono);
        benchmark::DoNotOptimize(resampleLinear(mono, frames, 44100.0 / 48000.0, resampler, out.data(), 4096));
    }
}

} // namespace

// buffers, channels per buffer, frames
BENCHMARK(blockToRing)->Args({1, 2, 512})->Args({2, 1, 512})->Args({16, 1, 512})->Args({1, 2, 8192});
// taps, frames per tap: the PulseAudio form's period and the simulated one
BENCHMARK(meterPeriod)->Args({40, 1365})->Args({8, 1365})->Args({40, 4096})->Unit(benchmark::kMicrosecond);
BENCHMARK(microphoneBlock)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
