/*
 * Keeps one table of Hann coefficients per length and multiplies sample blocks by it, so the
 * cosines are computed when the length changes and not for each block.
 */
#include "analysis/HannWindow.h"

#include <cmath>
#include <numbers>

namespace sonarglow {

void HannWindow::resize(int n)
{
    if (n < 1) {
        m_coefficients.clear();
        m_coefficientSum = 0.0f;
        return;
    }
    if (int(m_coefficients.size()) == n)
        return;
    m_coefficients.resize(std::size_t(n));
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        // For n = 4 the coefficients are 0, 0.5, 1 and 0.5, with a sum of 2.
        const double c = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
        m_coefficients[std::size_t(i)] = float(c);
        total += c;
    }
    m_coefficientSum = float(total);
}

void HannWindow::apply(const float* in, float* out) const
{
    const float* c = m_coefficients.data();
    const std::size_t n = m_coefficients.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] * c[i];
}

} // namespace sonarglow
