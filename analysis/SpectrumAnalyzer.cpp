#include "analysis/SpectrumAnalyzer.h"

#include "analysis/LevelFunctions.h"

#include <algorithm>
#include <cstring>

namespace sonarglow {

namespace {

constexpr float kLengthFactor = 0.085f; // seconds of audio per transform
constexpr int kMinLength = 1024;
constexpr int kMaxLength = 8192;
constexpr float kLowestHz = 40.0f;
constexpr float kHighestHz = 16000.0f;

int transformLength(double sampleRate)
{
    const double wanted = sampleRate * double(kLengthFactor);
    const long long t = std::min<long long>((long long)wanted, kMaxLength);
    int n = 1;
    while (n < t)
        n *= 2;
    return std::clamp(n, kMinLength, kMaxLength);
}

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer() = default;
SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::configure(double rate, int bands)
{
    if (!(rate > 0.0))
        return;
    sampleRate = rate;
    bandCount = std::clamp(bands, 1, FrameState::kMaxBands);

    const int n = transformLength(rate);
    if (fft && fft->length() == n) {
        std::fill(fifo.begin(), fifo.end(), 0.0f);
    } else {
        fft = std::make_unique<Fft>(n);
        window.resize(n);
        fifo.assign(std::size_t(n), 0.0f);
        windowed.assign(std::size_t(n), 0.0f);
        power.assign(std::size_t(n) / 2 + 1, 0.0f);
    }
    bandDb.assign(std::size_t(bandCount), dsp::kFloorDb);
    mapper.rebuild(bandCount, n, rate, kLowestHz, kHighestHz);
    filled = 0;
    levelDb = -120.0f;
    zeroRun = 0;
}

void SpectrumAnalyzer::pushSamples(const float* samples, unsigned count)
{
    if (count == 0 || !samples || !fft)
        return;
    const std::size_t n = fifo.size();
    if (count < n) {
        std::memmove(fifo.data(), fifo.data() + count, (n - count) * sizeof(float));
        std::memcpy(fifo.data() + (n - count), samples, count * sizeof(float));
        filled = std::min(filled + count, n);
    } else {
        std::memcpy(fifo.data(), samples + (count - n), n * sizeof(float));
        filled = n;
    }
}

bool SpectrumAnalyzer::analyze(FrameState& out)
{
    if (!fft || filled < fifo.size() || mapper.bands().empty())
        return false;
    const unsigned n = unsigned(fifo.size());
    levelDb = rmsDb(fifo.data(), n);
    zeroRun = isExactlyZero(fifo.data(), n) ? zeroRun + 1 : 0;
    window.apply(fifo.data(), windowed.data());
    fft->powerSpectrum(windowed.data(), window.sum(), power.data());
    mapper.aggregate(power.data(), bandDb.data());
    finishFrame(out);
    return true;
}

void SpectrumAnalyzer::analyzeSilent(FrameState& out)
{
    levelDb = -120.0f;
    ++zeroRun;
    if (bandDb.size() != std::size_t(bandCount))
        bandDb.resize(std::size_t(bandCount));
    std::fill(bandDb.begin(), bandDb.end(), dsp::kFloorDb);
    finishFrame(out);
}

void SpectrumAnalyzer::finishFrame(FrameState& out)
{
    ballistics.process(bandDb.data(), bandCount, levelDb, out.bands, out.peaks);
    out.presence = ballistics.presence;
    out.agcGainDb = ballistics.gainDb;
    out.levelDb = levelDb;
    out.seq = ++frameSeq;
    out.bandCount = bandCount;
}

} // namespace sonarglow
