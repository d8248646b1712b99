#pragma once

namespace sonarglow {

namespace dsp {
// Band level in dB used for silent frames, right after configuration, and for a band level that is
// not a number.
inline constexpr float kFloorDb = -60.0f;
} // namespace dsp

// Display dynamics applied once per analysed frame: automatic gain towards a target,
// a 45 dB range mapped onto 0..1, light smoothing across bands, fast rise and slow fall,
// falling peak holds and the presence envelope. Every constant is per frame.
struct Ballistics
{
    static constexpr int kMaxBands = 32;

    // Advances one frame.
    //   bandDb     count band levels in dB, read only, the caller's. A level that is not a number
    //              (a transform that overflowed) counts as dsp::kFloorDb; +-infinity maps to 1 or 0.
    //   count      bands, limited to 0..kMaxBands; the state of the others is kept.
    //   levelDb    the frame's RMS level in dBFS; not a number holds the gain but keeps
    //              the presence up, as a loud frame does.
    //   outValues  room for count values in 0..1, the caller's.
    //   outPeaks   room for count peak holds in 0..1, the caller's.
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
