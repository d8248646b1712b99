#pragma once

#include <vector>

namespace sonarglow {

// Periodic Hann window (denominator n, so the first coefficient is 0 and the last is not),
// computed in double and stored as float, together with the sum of its coefficients.
class HannWindow
{
public:
    // Makes the window n long; keeps coefficients and sum when the length is unchanged.
    //   n  any length; below 1 empties the window (sum 0).
    void resize(int n);
    // out[i] = in[i] * coefficient i for every coefficient.
    //   in, out  size() samples each, the caller's; the same array for both is allowed.
    void apply(const float* in, float* out) const;

    int size() const { return int(m_coefficients.size()); }
    float sum() const { return m_coefficientSum; }
    const float* data() const { return m_coefficients.data(); }

private:
    std::vector<float> m_coefficients;
    float m_coefficientSum = 0.0f;
};

} // namespace sonarglow
