/*
 * Turns the band levels of one frame into smoothed display values and falling peak marks. Each
 * call cleans the levels, moves the gain towards a target set by the loudest band, maps the bands
 * onto 0..1, blurs them across neighbours and only then moves the stored values and peaks. Gain,
 * values, peak motion and presence carry over between calls, so frames must be passed in order,
 * once each.
 */
#include "analysis/Ballistics.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

constexpr float kQuietDb = -68.0f;
constexpr float kGainTargetDb = -19.5f;
constexpr float kGainFall = 0.94595945f;  // e^(-1/18)
constexpr float kGainRise = 0.995842f;    // e^(-1/240)
constexpr float kValueRise = 0.5134171f;  // e^(-1/1.5)
constexpr float kValueFall = 0.9115648f;  // e^(-1/10.8)
constexpr float kPeakCatch = 0.0001f;
constexpr int kPeakHoldFrames = 30;
// Added to the fall speed each frame, so a peak released from 1 needs about 67 frames to reach 0.
constexpr float kPeakGravity = 0.02666667f;
constexpr float kFrameSeconds = 0.016666668f; // 1/60
constexpr float kPresenceRise = 0.13888888f;  // 1/7.2
constexpr float kPresenceFall = 0.027777776f; // 1/36
constexpr float kFrameMs = 16.666666f;
constexpr float kPresenceHoldMs = 400.0f;

} // namespace

void Ballistics::process(const float* bandDb, int count, float levelDb, float* outValues, float* outPeaks)
{
    const int c = std::clamp(count, 0, kMaxBands);
    const int last = c - 1;

    // A level that is not a number would pass every clamp and stay in the state for good.
    float db[kMaxBands];
    for (int b = 0; b < c; ++b)
        db[b] = std::isnan(bandDb[b]) ? dsp::kFloorDb : bandDb[b];

    // With no bands, or none above it, this start remains and the target below clamps to 24 dB.
    float maxDb = -160.0f;
    for (int b = 0; b < c; ++b)
        maxDb = std::max(maxDb, db[b]);

    // The gain follows only audible frames; it stays frozen through quiet and silence.
    if (levelDb > kQuietDb) {
        // Only three quarters of the distance is made up: a loudest band at -40 dB asks for 15.375
        // dB.
        const float target = std::clamp((kGainTargetDb - maxDb) * 0.75f, -6.0f, 24.0f);
        const float coefficient = target < gainDb ? kGainFall : kGainRise;
        gainDb = target + (gainDb - target) * coefficient;
    }

    float normalised[kMaxBands];
    // After the gain, -60 dB maps to 0 and -15 dB to 1, so a band at the -19.5 dB target reads
    // 0.9.
    for (int b = 0; b < c; ++b)
        normalised[b] = std::clamp((db[b] + gainDb + 60.0f) / 45.0f, 0.0f, 1.0f);

    // The weights add up to 1 and an edge band stands in for its missing neighbour, so results
    // stay in 0..1.
    float smoothed[kMaxBands];
    for (int b = 0; b < c; ++b)
        smoothed[b] = 0.7f * normalised[b] + 0.15f * normalised[std::max(b - 1, 0)]
                      + 0.15f * normalised[std::min(b + 1, last)];

    for (int b = 0; b < c; ++b) {
        const float old = values[b];
        const float s = smoothed[b];
        const float coefficient = s > old ? kValueRise : kValueFall;
        const float v = s + (old - s) * coefficient;
        values[b] = v;

        if (v >= peaks[b] - kPeakCatch) {
            peaks[b] = v;
            velocities[b] = 0.0f;
            holds[b] = kPeakHoldFrames;
        } else if (holds[b] >= 1) {
            --holds[b];
        } else {
            // The speed grows before it is used, and the second test makes a peak that fell past
            // the value land on it.
            velocities[b] += kPeakGravity;
            peaks[b] -= velocities[b] * kFrameSeconds;
            if (v >= peaks[b] - kPeakCatch) {
                peaks[b] = v;
                velocities[b] = 0.0f;
                holds[b] = kPeakHoldFrames;
            }
        }
        outValues[b] = v;
        outPeaks[b] = peaks[b];
    }

    // A level that is not a number counts as loud here.
    if (!(levelDb < kQuietDb)) {
        silentFrames = 0;
        presence = std::min(presence + kPresenceRise, 1.0f);
    } else {
        // The cap keeps the counter from overflowing in endless silence; presence starts to fall
        // on the 25th silent frame.
        if (silentFrames < 1 << 30)
            ++silentFrames;
        if (float(silentFrames) * kFrameMs > kPresenceHoldMs)
            presence = std::max(presence - kPresenceFall, 0.0f);
    }
}

} // namespace sonarglow
