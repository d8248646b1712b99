#pragma once

#include "analysis/Ballistics.h"
#include "analysis/BandMapper.h"
#include "analysis/Fft.h"
#include "analysis/FrameState.h"
#include "analysis/HannWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sonarglow {

namespace dsp {
// Band level in dB used for silent frames and right after configuration.
inline constexpr float kFloorDb = -60.0f;
} // namespace dsp

// The analysis pipeline: a sliding window of the newest N samples turned into one frame
// of band levels (RMS level, silence run, Hann window, power spectrum, log-spaced bands
// with tilt, gain control and ballistics). No thread and no locking of its own.
class SpectrumAnalyzer
{
public:
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();

    // Choose N for the rate, (re)build transform, buffers and band table, empty the window.
    // A rate of 0 or less changes nothing. Ballistics and the frame counter carry on.
    void configure(double sampleRate, int bandCount);
    // Slide new samples into the window (keeps the newest N).
    void pushSamples(const float* samples, unsigned count);
    // Analyse the window into out; false while unconfigured or the window is not full.
    bool analyze(FrameState& out);
    // The frame of a block known to be silent, without transforming.
    void analyzeSilent(FrameState& out);

    int fftSize() const { return fft ? fft->length() : 0; }
    double rate() const { return sampleRate; }
    std::uint32_t silenceRun() const { return zeroRun; }
    int bands() const { return bandCount; }
    unsigned windowFill() const { return unsigned(filled); }
    const float* windowSamples() const { return fifo.data(); }
    const BandMapper& bandMapper() const { return mapper; }
    const Ballistics& dynamics() const { return ballistics; }

private:
    void finishFrame(FrameState& out);

    std::unique_ptr<Fft> fft;
    HannWindow window;
    BandMapper mapper;
    Ballistics ballistics;
    double sampleRate = 0.0;
    int bandCount = FrameState::kDefaultBands;
    std::vector<float> fifo;
    std::size_t filled = 0;
    std::vector<float> windowed;
    std::vector<float> power;
    std::vector<float> bandDb;
    float levelDb = -120.0f;
    std::uint32_t zeroRun = 0;
    std::uint32_t frameSeq = 0;
};

} // namespace sonarglow
