#pragma once

#include <vector>

namespace sonarglow {

// Maps a power spectrum onto log-spaced bands with a level tilt per band.
class BandMapper
{
public:
    struct Band
    {
        int loBin = 0;           // first FFT bin
        int hiBin = -1;          // last FFT bin; below loBin when the band is narrower than a bin
        float centreHz = 0.0f;
        float centreBin = 0.0f;  // fractional bin of the centre
        float tiltDb = 0.0f;     // added to the band's level
    };

    // Rebuilds the table for bands log-spaced from fMin to fMax at transform length n. Only
    // bins from 20 Hz to 18 kHz count. Leaves the table empty unless bands >= 1, n >= 1 and
    // sampleRate > 0.
    //   bands       number of bands, any count from 1.
    //   n           the transform length.
    //   sampleRate  Hz.
    //   fMin, fMax  Hz, 0 < fMin < fMax.
    void rebuild(int bands, int n, double sampleRate, float fMin, float fMax);

    // Band levels in dB (with tilt) from a power spectrum.
    //   power  n/2 + 1 bins of the n given to rebuild(), read only, the caller's.
    //   outDb  room for bands().size() levels, the caller's; every one is written.
    void aggregate(const float* power, float* outDb) const;

    const std::vector<Band>& bands() const { return m_table; }
    int minBin() const { return m_lowestBin; }
    int maxBin() const { return m_highestBin; }

private:
    std::vector<Band> m_table;
    int m_lowestBin = 0;
    int m_highestBin = 0;
};

} // namespace sonarglow
