/*
 * Slides mono samples through a buffer of one transform length and turns its contents into band
 * levels. Configuring sizes the buffers; pushing only moves samples, and the transform runs when a
 * frame is asked for. Measured and silent frames end in the same last step, so they share the
 * ballistics and one sequence of frame numbers.
 */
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
    // Limited before the conversion, which a huge rate would overflow.
    const long long t = (long long)std::min(sampleRate * double(kLengthFactor), double(kMaxLength));
    int n = 1;
    while (n < t)
        n *= 2;
    return std::clamp(n, kMinLength, kMaxLength);
}

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer() = default;
SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::configure(double sampleRate, int bandCount)
{
    if (!(sampleRate > 0.0))
        return;
    m_sampleRate = sampleRate;
    m_bandCount = std::clamp(bandCount, 1, FrameState::kMaxBands);

    const int n = transformLength(sampleRate);
    // At an unchanged length the transform, window table and work buffers still fit, so only the
    // old samples are cleared.
    if (m_fft && m_fft->length() == n) {
        std::fill(m_fifo.begin(), m_fifo.end(), 0.0f);
    } else {
        m_fft = std::make_unique<Fft>(n);
        m_window.resize(n);
        m_fifo.assign(std::size_t(n), 0.0f);
        m_windowed.assign(std::size_t(n), 0.0f);
        m_power.assign(std::size_t(n) / 2 + 1, 0.0f);
    }
    m_bandDb.assign(std::size_t(m_bandCount), dsp::kFloorDb);
    m_mapper.rebuild(m_bandCount, n, sampleRate, kLowestHz, kHighestHz);
    m_filled = 0;
    m_levelDb = -120.0f;
    m_zeroRun = 0;
}

void SpectrumAnalyzer::pushSamples(const float* samples, unsigned count)
{
    if (count == 0 || !samples || !m_fft)
        return;
    const std::size_t n = m_fifo.size();
    if (count < n) {
        // The ranges overlap, hence memmove. With n = 4096 and count = 512, the newest 3584
        // samples move to the front and the new ones fill the last 512 places.
        std::memmove(m_fifo.data(), m_fifo.data() + count, (n - count) * sizeof(float));
        std::memcpy(m_fifo.data() + (n - count), samples, count * sizeof(float));
        m_filled = std::min(m_filled + count, n);
    } else {
        std::memcpy(m_fifo.data(), samples + (count - n), n * sizeof(float));
        m_filled = n;
    }
}

bool SpectrumAnalyzer::analyze(FrameState& out)
{
    if (!m_fft || m_filled < m_fifo.size() || m_mapper.bands().empty())
        return false;
    const unsigned n = unsigned(m_fifo.size());
    m_levelDb = rmsDb(m_fifo.data(), n);
    // Counts frames in a row, not samples; one nonzero sample in the window restarts it at 0.
    m_zeroRun = isExactlyZero(m_fifo.data(), n) ? m_zeroRun + 1 : 0;
    m_window.apply(m_fifo.data(), m_windowed.data());
    m_fft->powerSpectrum(m_windowed.data(), m_window.sum(), m_power.data());
    m_mapper.aggregate(m_power.data(), m_bandDb.data());
    finishFrame(out);
    return true;
}

void SpectrumAnalyzer::analyzeSilent(FrameState& out)
{
    m_levelDb = -120.0f;
    ++m_zeroRun;
    // Before the first configure() the band buffer is empty while the band count already has its
    // default.
    if (m_bandDb.size() != std::size_t(m_bandCount))
        m_bandDb.resize(std::size_t(m_bandCount));
    std::fill(m_bandDb.begin(), m_bandDb.end(), dsp::kFloorDb);
    finishFrame(out);
}

void SpectrumAnalyzer::finishFrame(FrameState& out)
{
    // Runs first, because the presence and gain copied below are read from the ballistics.
    m_ballistics.process(m_bandDb.data(), m_bandCount, m_levelDb, out.bands, out.peaks);
    out.presence = m_ballistics.presence;
    out.agcGainDb = m_ballistics.gainDb;
    out.levelDb = m_levelDb;
    out.seq = ++m_frameSeq;
    out.bandCount = m_bandCount;
}

} // namespace sonarglow
