// The capture callback's work per IO block: mixing the buffers to mono and pushing into the ring.
#include "capture/CaptureDownmix.h"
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

} // namespace

// buffers, channels per buffer, frames
BENCHMARK(blockToRing)->Args({1, 2, 512})->Args({2, 1, 512})->Args({16, 1, 512})->Args({1, 2, 8192});

BENCHMARK_MAIN();
