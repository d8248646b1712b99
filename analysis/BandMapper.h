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

    // Rebuild the table for bands log-spaced from fMin to fMax at transform length n.
    // Leaves the table empty unless bands >= 1, n >= 1 and sampleRate > 0.
    void rebuild(int bands, int n, double sampleRate, float fMin, float fMax);

    // Band levels in dB (with tilt) from a power spectrum of n/2 + 1 bins.
    void aggregate(const float* power, float* outDb) const;

    const std::vector<Band>& bands() const { return table; }
    int minBin() const { return lowestBin; }
    int maxBin() const { return highestBin; }

private:
    std::vector<Band> table;
    int lowestBin = 0;
    int highestBin = 0;
};

} // namespace sonarglow
