#pragma once

#include <algorithm>
#include <cmath>

namespace sonarglow::tuning {

// Tuning values reach the looks exactly as they were stored, so each look keeps every value where its
// formula holds: a value that is not a number takes the field's default, and one beyond a bound (an
// infinity included) takes that bound. Values inside the bounds are used as they are. The bounds of the
// stored fields stand in the catalogue's field tables (Looks::bounded).
inline double bounded(double value, double lo, double hi, double fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, lo, hi);
}

// Lengths in points become pixels through the surface's ratio; a ratio that is not a positive number
// draws as 1.
inline double pixelRatio(double devicePixelRatio)
{
    return devicePixelRatio > 0.0 ? std::min(devicePixelRatio, 64.0) : 1.0;
}

// A band level inside its documented range [0, 1]; not a number reads as silence.
inline float level(float value)
{
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

} // namespace sonarglow::tuning
