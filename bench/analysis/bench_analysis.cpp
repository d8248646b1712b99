// Our power spectrum beside two established real-input transforms, and one analysis tick.
#include "analysis/DspWorker.h"
#include "analysis/Fft.h"
#include "analysis/HannWindow.h"
#include "analysis/LevelFunctions.h"
#include "capture/SampleRing.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Fixed seed, so within one build equal sizes give equal samples: the three transforms below are
// timed on identical input.
std::vector<float> windowedNoise(int n)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    sonarglow::HannWindow window;
    window.resize(n);
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (float& s : samples)
        s = uniform(generator);
    // Windowed in place, source and destination being the same array; the window must already have
    // been resized to n.
    window.apply(samples.data(), samples.data());
    return samples;
}

// The same power pass over a one-sided complex spectrum that our transform does itself.
void powerFromComplex(const float* interleaved, int n, float scale, float* out)
{
    // Squared once because the factor multiplies re² + im², not the magnitude.
    const float scale2 = scale * scale;
    // n must be even, so that n / 2 is the Nyquist bin. For 4096 the loop covers bins 0 to 2048:
    // it reads 4098 floats and writes 2049.
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) {
        const float re = interleaved[2 * k], im = interleaved[2 * k + 1];
        // DC and Nyquist have no mirrored partner, so their amplitude counts half and their power
        // a quarter. With n = 4096 and scale 4 / 4096, a bin-centred unit sine under a Hann window
        // has magnitude 1024, giving power 1; a constant 1 sums to about 2048, giving 4 × 0.25 =
        // 1.
        const float factor = (k == 0 || k == half) ? 0.25f * scale2 : scale2;
        out[k] = factor * (re * re + im * im);
    }
}

void BM_FftPowerSpectrum(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<float> input = windowedNoise(n);
    // Built before the loop, so setup stays out of the timing, as the plan and the config do in
    // the two rivals.
    sonarglow::Fft fft(n);
    std::vector<float> out(std::size_t(n) / 2 + 1);
    for (auto _ : state) {
        fft.powerSpectrum(input.data(), float(n) / 2.0f, out.data());
        benchmark::DoNotOptimize(out.data());
        // Together with the line above this makes the compiler treat the output as read, so the
        // stores cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftPowerSpectrum)->Arg(4096)->Arg(8192);

void BM_FftwPowerSpectrum(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<float> input = windowedNoise(n);
    float* in = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(n) / 2 + 1);
    // The plan is bound to these two buffers, and FFTW_ESTIMATE picks it without running trial
    // transforms.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    std::vector<float> out(std::size_t(n) / 2 + 1);
    for (auto _ : state) {
        // The plan reads only its own buffer, so this copy of n floats is part of the measured
        // time; KISS FFT below reads the input directly.
        std::copy(input.begin(), input.end(), in);
        fftwf_execute(plan);
        powerFromComplex(reinterpret_cast<const float*>(spectrum), n, 4.0f / float(n), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The plan goes first, then its buffers, which need FFTW's own free to match its allocator.
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(in);
}
BENCHMARK(BM_FftwPowerSpectrum)->Arg(4096)->Arg(8192);

void BM_KissFftPowerSpectrum(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<float> input = windowedNoise(n);
    // The 0 selects the forward transform; with null memory arguments the library allocates the
    // config itself, hence the free at the end.
    kiss_fftr_cfg config = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> spectrum(std::size_t(n) / 2 + 1);
    std::vector<float> out(std::size_t(n) / 2 + 1);
    for (auto _ : state) {
        kiss_fftr(config, input.data(), spectrum.data());
        powerFromComplex(reinterpret_cast<const float*>(spectrum.data()), n, 4.0f / float(n), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(config);
}
BENCHMARK(BM_KissFftPowerSpectrum)->Arg(4096)->Arg(8192);

// The level of one analysis window, summed in order in double precision.
void BM_RmsDb(benchmark::State& state)
{
    const std::vector<float> input = windowedNoise(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(sonarglow::rmsDb(input.data(), 4096));
}
BENCHMARK(BM_RmsDb);

// One tick at 48 kHz with the ring full: drain policy, transform, bands, ballistics, publish.
void BM_DspWorkerTick(benchmark::State& state)
{
    // Declared before the worker, which holds a plain pointer to it, so it is destroyed after the
    // worker.
    auto ring = std::make_unique<sonarglow::SampleRing>();
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    for (std::uint32_t i = 0; i < sonarglow::SampleRing::kCapacity; ++i)
        ring->data[i] = 0.4f * std::sin(0.0573f * float(i)) + 0.2f * std::sin(0.31f * float(i)) + uniform(generator);

    sonarglow::DspWorker worker;
    worker.ring = ring.get();
    worker.setFormat(48000.0, 1);
    // Run outside the loop so that the format change is not counted in the first timed tick.
    worker.tick(); // applies the format
    for (auto _ : state) {
        // Refill by publishing the whole storage again; the samples stay as they are.
        ring->writeIndex.store(ring->readIndex.load() + sonarglow::SampleRing::kCapacity);
        worker.tick();
    }
    sonarglow::FrameState frame;
    benchmark::DoNotOptimize(worker.latestFrame(frame));
}
BENCHMARK(BM_DspWorkerTick);

// One tick of the synthetic test signal (SONARGLOW_FAKE_AUDIO): 4096 samples made, then analysed.
void BM_DspWorkerSyntheticTick(benchmark::State& state)
{
    sonarglow::DspWorker worker;
    // Set before the first tick; no ring is attached here, since the samples are made inside the
    // tick.
    worker.fakeAudio = true;
    worker.setFormat(48000.0, 1);
    worker.tick(); // applies the format
    for (auto _ : state)
        worker.tick();
    sonarglow::FrameState frame;
    benchmark::DoNotOptimize(worker.latestFrame(frame));
}
BENCHMARK(BM_DspWorkerSyntheticTick);

} // namespace

// Defines main, so it stands outside the unnamed namespace; the registrations above have run by
// the time main starts.
BENCHMARK_MAIN();
