#pragma once

#include <vector>

namespace sonarglow {

// Periodic Hann window (denominator n, so the first coefficient is 0 and the last is not),
// computed in double and stored as float, together with the sum of its coefficients.
class HannWindow
{
public:
    // Make the window n long; keeps coefficients and sum when the length is unchanged.
    void resize(int n);
    // out[i] = in[i] * coefficient i for every coefficient; in place is allowed.
    void apply(const float* in, float* out) const;

    int size() const { return int(coefficients.size()); }
    float sum() const { return coefficientSum; }
    const float* data() const { return coefficients.data(); }

private:
    std::vector<float> coefficients;
    float coefficientSum = 0.0f;
};

} // namespace sonarglow
