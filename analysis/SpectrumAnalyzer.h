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

// The analysis core's entry point: a sliding window of the newest N mono samples turned into one frame
// of band levels (RMS level, silence run, Hann window, power spectrum, log-spaced bands with tilt, gain
// control and ballistics). Standard C++ only, with no thread, lock or clock of its own: one thread at a
// time calls it, and the caller decides when a frame is due.
//
// In use: configure() once the sample rate is known and again whenever it changes, pushSamples() as
// audio arrives, analyze() for each frame wanted, or analyzeSilent() for a block known to be silent.
// Only configure() allocates, and analyzeSilent() once when it comes first.
class SpectrumAnalyzer
{
public:
    // Unconfigured: no transform, fftSize() 0, analyze() false.
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();

    // Chooses the transform length N for the rate (0.085 s of audio rounded up to a power of two, kept
    // within 1024..8192), rebuilds transform and buffers when N changes, rebuilds the band table and
    // empties the window. Ballistics and the frame counter carry on.
    //   sampleRate  Hz, any value above 0 (the largest ones all give 8192); 0, below or not a number
    //               changes nothing.
    //   bandCount   bands log-spaced from 40 Hz to 16 kHz, clamped to 1..FrameState::kMaxBands.
    void configure(double sampleRate, int bandCount);

    // Slides samples into the window, which keeps the newest N. Nothing before the first configure().
    //   samples  count mono samples, read during the call only and still the caller's; values that are
    //            not finite reach the frame as they are (sanitize() them first). Null does nothing.
    //   count    any number: 0 does nothing, N or more keeps the last N of them.
    void pushSamples(const float* samples, unsigned count);

    // Analyses the window into out; false, with out untouched, until configure() and N samples pushed
    // since. Analysing again without a push gives a new frame of the same window.
    //   out  the caller's frame, normally a blank FrameState. Written: seq (one more per frame from either
    //        call), bandCount, the first bandCount entries of bands and peaks, presence, levelDb and
    //        agcGainDb; formatEpoch, permissionState and the other entries are left as they were.
    bool analyze(FrameState& out);
    // The frame of a block known to be silent: every band at dsp::kFloorDb and a level of -120 dBFS,
    // without reading the window or transforming, so also before the window is full. out as for analyze().
    void analyzeSilent(FrameState& out);

    // For the worker, diagnostics and tests.
    int fftSize() const { return m_fft ? m_fft->length() : 0; }
    double rate() const { return m_sampleRate; }
    std::uint32_t silenceRun() const { return m_zeroRun; }
    int bands() const { return m_bandCount; }
    unsigned windowFill() const { return unsigned(m_filled); }
    const float* windowSamples() const { return m_fifo.data(); }
    const BandMapper& bandMapper() const { return m_mapper; }
    const Ballistics& dynamics() const { return m_ballistics; }

private:
    void finishFrame(FrameState& out);

    std::unique_ptr<Fft> m_fft;
    HannWindow m_window;
    BandMapper m_mapper;
    Ballistics m_ballistics;
    double m_sampleRate = 0.0;
    int m_bandCount = FrameState::kDefaultBands;
    std::vector<float> m_fifo;
    std::size_t m_filled = 0;
    std::vector<float> m_windowed;
    std::vector<float> m_power;
    std::vector<float> m_bandDb;
    float m_levelDb = -120.0f;
    std::uint32_t m_zeroRun = 0;
    std::uint32_t m_frameSeq = 0;
};

} // namespace sonarglow
