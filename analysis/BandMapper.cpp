/*
 * Reduces a power spectrum to one level in dB per log-spaced band. rebuild() works out the bin
 * range, centre and tilt of the bands, and aggregate() only reads that table, so rebuild() must
 * run first and again whenever the transform length or sample rate changes.
 */
#include "analysis/BandMapper.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

void BandMapper::rebuild(int bands, int n, double sampleRate, float fMin, float fMax)
{
    // Cleared before the checks, so that after bad arguments aggregate() writes nothing.
    m_table.clear();
    if (bands < 1 || n < 1 || !(sampleRate > 0.0))
        return;

    const float binWidth = float(sampleRate / double(n));
    // Bins below 20 Hz and above 18 kHz never count.
    m_lowestBin = std::max(int(std::ceil(20.0f / binWidth)), 1);
    m_highestBin = std::min(n / 2, int(std::floor(18000.0f / binWidth)));

    m_table.resize(std::size_t(bands));
    const float ratio = fMax / fMin;
    for (int b = 0; b < bands; ++b) {
        const float lo = fMin * std::pow(ratio, float(b) / float(bands));
        const float hi = fMin * std::pow(ratio, float(b + 1) / float(bands));
        const float fc = std::sqrt(lo * hi);

        // 1.5 dB per octave through 0 dB at 1 kHz, and a gentle cut of the lowest bands.
        float tilt = 1.5f * std::log2(fc / 1000.0f);
        // The cut shrinks linearly from 3 dB at 80 Hz to 0 at 160 Hz, which avoids a step; at 120
        // Hz it is 1.5 dB.
        if (fc < 80.0f)
            tilt -= 3.0f;
        else if (fc < 160.0f)
            tilt -= 3.0f * (1.0f - (fc - 80.0f) / 80.0f);

        Band& band = m_table[std::size_t(b)];
        // Rounding inwards can leave no bin: with 23.4375 Hz bins, 50..60 Hz gives loBin 3 and
        // hiBin 2.
        band.loBin = std::max(int(std::ceil(lo / binWidth)), m_lowestBin);
        band.hiBin = std::min(int(std::floor(hi / binWidth)), m_highestBin);
        band.centreHz = fc;
        band.centreBin = fc / binWidth;
        band.tiltDb = tilt;
    }
}

void BandMapper::aggregate(const float* power, float* outDb) const
{
    for (std::size_t b = 0; b < m_table.size(); ++b) {
        const Band& band = m_table[b];
        float v = 0.0f;
        if (band.hiBin >= band.loBin) {
            for (int k = band.loBin; k <= band.hiBin; ++k)
                v += power[k];
        } else {
            // Narrower than a bin: interpolate at the centre, inside the usable range only.
            const int k = int(band.centreBin);
            // A centre bin of 2.34 takes 0.66 of bin 2 and 0.34 of bin 3.
            const float f = band.centreBin - float(k);
            if (k < m_lowestBin)
                v = 0.0f;
            else if (k < m_highestBin)
                v = power[k] * (1.0f - f) + f * power[k + 1];
            else if (k == m_highestBin)
                v = power[k];
        }
        // The small addend keeps the logarithm finite: zero power reads -120 dB plus the tilt.
        outDb[b] = 10.0f * std::log10(v + 1e-12f) + band.tiltDb;
    }
}

} // namespace sonarglow
