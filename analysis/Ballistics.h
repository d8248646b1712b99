#pragma once

namespace sonarglow {

// Display dynamics applied once per analysed frame: automatic gain towards a target,
// a 45 dB range mapped onto 0..1, light smoothing across bands, fast rise and slow fall,
// falling peak holds and the presence envelope. Every constant is per frame.
struct Ballistics
{
    static constexpr int kMaxBands = 32;

    // Advance one frame with count band levels (dB) and the frame's RMS level, writing
    // count values and count peaks (count is limited to 32).
    void process(const float* bandDb, int count, float levelDb, float* outValues, float* outPeaks);

    float values[kMaxBands] = {};
    float peaks[kMaxBands] = {};
    float velocities[kMaxBands] = {};
    int holds[kMaxBands] = {};
    float gainDb = 0.0f;
    float presence = 0.0f;
    int silentFrames = 0;
};

} // namespace sonarglow
