#include "analysis/HannWindow.h"

#include <cmath>
#include <numbers>

namespace sonarglow {

void HannWindow::resize(int n)
{
    if (n < 1) {
        coefficients.clear();
        coefficientSum = 0.0f;
        return;
    }
    if (int(coefficients.size()) == n)
        return;
    coefficients.resize(std::size_t(n));
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const double c = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
        coefficients[std::size_t(i)] = float(c);
        total += c;
    }
    coefficientSum = float(total);
}

void HannWindow::apply(const float* in, float* out) const
{
    const float* c = coefficients.data();
    const std::size_t n = coefficients.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] * c[i];
}

} // namespace sonarglow
