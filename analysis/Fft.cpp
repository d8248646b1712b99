/*
 * Computes the power spectrum of N real samples through a complex transform of half that length.
 * The constructor prepares the bit-reversal order, the twiddles and the work arrays.
 * powerSpectrum() packs sample pairs as complex points, runs the butterfly stages and separates
 * the result into the bins of the real input, while complexFft() reorders the caller's data in
 * place and runs the same stages. The stages rely on bit-reversed input and go from the shortest
 * to the longest, the order in which their twiddles are stored.
 */
#include "analysis/Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace sonarglow {

namespace {

// Rounds up to the next power of two's exponent: 512 gives 9, and 1 gives 0.
int log2Of(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

// One run of butterflies a[k], b[k] with twiddle w[k]; the halves never overlap, and
// every array is walked with stride 1 so the loop vectorises. Inlined, so that a constant
// run length (the length-8 stage's four) becomes one fixed-size vector step.
[[gnu::always_inline]] inline void butterflyRun(float* __restrict ar, float* __restrict ai, float* __restrict br,
                         float* __restrict bi, const float* __restrict wc,
                         const float* __restrict ws, int h)
{
    for (int k = 0; k < h; ++k) {
        // All inputs are read into locals first, because a + w b and a - w b are written back over
        // a and b.
        const float xr = br[k], xi = bi[k], wr = wc[k], wi = ws[k];
        const float tr = xr * wr - xi * wi;
        const float ti = xr * wi + xi * wr;
        const float ur = ar[k], ui = ai[k];
        br[k] = ur - tr;
        bi[k] = ui - ti;
        ar[k] = ur + tr;
        ai[k] = ui + ti;
    }
}

// Stages of lengths 2 and 4 on four points at once: their twiddles are 1 and -i, so they
// need no multiplications.
inline void firstTwoStages(float x0r, float x0i, float x1r, float x1i, float x2r, float x2i, float x3r,
                           float x3i, float* r, float* i)
{
    // The points arrive by value, so butterflies() can have the results written over the places
    // they came from.
    const float y0r = x0r + x1r, y0i = x0i + x1i, y1r = x0r - x1r, y1i = x0i - x1i;
    const float y2r = x2r + x3r, y2i = x2i + x3i, y3r = x2r - x3r, y3i = x2i - x3i;
    r[0] = y0r + y2r;
    i[0] = y0i + y2i;
    r[2] = y0r - y2r;
    i[2] = y0i - y2i;
    // y3 * -i = (y3i, -y3r)
    r[1] = y1r + y3i;
    i[1] = y1i - y3r;
    r[3] = y1r - y3i;
    i[3] = y1i + y3r;
}

} // namespace

Fft::Fft(int n)
    : m_size(n)
    , m_half(n / 2)
{
    const int bits = log2Of(m_half);
    m_bitReverse.assign(std::size_t(m_half), 0);
    for (int i = 0; i < m_half; ++i) {
        // Mirrors the lowest bits of i: with 8 points, index 1 (001) becomes 4 (100) and 3 (011)
        // becomes 6 (110).
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReverse[std::size_t(i)] = reversed;
    }

    const int quarter = std::max(m_half / 2, 1);
    m_twiddleCos.resize(std::size_t(quarter));
    m_twiddleSin.resize(std::size_t(quarter));
    for (int k = 0; k < quarter; ++k) {
        // Each angle comes from k directly, in double, so rounding errors do not build up along
        // the table.
        const double angle = -2.0 * std::numbers::pi * double(k) / double(m_half);
        m_twiddleCos[std::size_t(k)] = float(std::cos(angle));
        m_twiddleSin[std::size_t(k)] = float(std::sin(angle));
    }

    m_postCos.resize(std::size_t(m_half) + 1);
    m_postSin.resize(std::size_t(m_half) + 1);
    // One entry more than the half length: the last cosine is -1, which the Nyquist bin needs.
    for (int k = 0; k <= m_half; ++k) {
        const double angle = -std::numbers::pi * double(k) / double(m_half);
        m_postCos[std::size_t(k)] = float(std::cos(angle));
        m_postSin[std::size_t(k)] = float(std::sin(angle));
    }

    // For 16 points, length 8 takes table entries 0, 2, 4 and 6, then length 16 takes 0 to 7,
    // which makes 12 stored twiddles.
    for (int len = 8; len <= m_half; len *= 2) {
        const int h = len / 2;
        const int step = m_half / len;
        for (int k = 0; k < h; ++k) {
            m_stageCos.push_back(m_twiddleCos[std::size_t(k * step)]);
            m_stageSin.push_back(m_twiddleSin[std::size_t(k * step)]);
        }
    }

    m_re.assign(std::size_t(m_half), 0.0f);
    m_im.assign(std::size_t(m_half), 0.0f);
}

void Fft::complexFft(float* r, float* i) const
{
    for (int a = 0; a < m_half; ++a) {
        const int b = m_bitReverse[std::size_t(a)];
        // Bit reversal pairs the indices both ways, so each pair is swapped once; a second swap
        // would undo the first.
        if (a < b) {
            std::swap(r[a], r[b]);
            std::swap(i[a], i[b]);
        }
    }
    butterflies(r, i);
}

void Fft::butterflies(float* r, float* i) const
{
    // A single point is its own transform, and two points are too few for the four-point step
    // below, so both sizes are handled here.
    if (m_half < 2)
        return;
    if (m_half == 2) {
        const float ur = r[0], ui = i[0], vr = r[1], vi = i[1];
        r[0] = ur + vr;
        i[0] = ui + vi;
        r[1] = ur - vr;
        i[1] = ui - vi;
        return;
    }

    for (int q = 0; q < m_half; q += 4)
        firstTwoStages(r[q], i[q], r[q + 1], i[q + 1], r[q + 2], i[q + 2], r[q + 3], i[q + 3], r + q, i + q);
    laterStages(r, i);
}

void Fft::laterStages(float* r, float* i) const
{
    const float* wc = m_stageCos.data();
    const float* ws = m_stageSin.data();
    int len = 8;
    if (m_half >= 8) {
        for (int s = 0; s < m_half; s += 8)
            butterflyRun(r + s, i + s, r + s + 4, i + s + 4, wc, ws, 4);
        wc += 4;
        ws += 4;
        len = 16;
    }
    for (; len <= m_half; len *= 2) {
        const int h = len / 2;
        for (int s = 0; s < m_half; s += len)
            butterflyRun(r + s, i + s, r + s + h, i + s + h, wc, ws, h);
        // The runs lie end to end, so moving on by h reaches the first twiddle of the next stage.
        wc += h;
        ws += h;
    }
}

void Fft::powerSpectrum(const float* windowed, float windowSum, float* out)
{
    float* __restrict r = m_re.data();
    float* __restrict i = m_im.data();
    // Pack the even/odd samples as complex points straight in bit-reversed order, and run
    // the first two stages on them while they are in registers.
    const int* rev = m_bitReverse.data();
    if (m_half >= 4) {
        // With 8 complex points the first group reads points 0, 4, 2 and 6, which are the samples
        // 0-1, 8-9, 4-5 and 12-13.
        for (int q = 0; q < m_half; q += 4) {
            const float* p0 = windowed + 2 * rev[q];
            const float* p1 = windowed + 2 * rev[q + 1];
            const float* p2 = windowed + 2 * rev[q + 2];
            const float* p3 = windowed + 2 * rev[q + 3];
            firstTwoStages(p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1], r + q, i + q);
        }
        laterStages(r, i);
    } else {
        for (int k = 0; k < m_half; ++k) {
            r[k] = windowed[2 * rev[k]];
            i[k] = windowed[2 * rev[k] + 1];
        }
        butterflies(r, i);
    }

    // A sine of amplitude A on a bin gives a magnitude of A times half the window sum, so this
    // factor brings it back to A.
    const float scale = windowSum > 0.0f ? 2.0f / windowSum : 1.0f;
    const float scale2 = scale * scale;

    // DC and Nyquist: a = b = Z[0]; these two bins are not doubled.
    {
        // The real part holds the sum of the even samples and the imaginary part that of the odd
        // ones; adding them gives DC, subtracting gives Nyquist. Four samples of 1 with a window
        // sum of 4 give 2 and 2, so DC reads 1 and Nyquist 0.
        const float er = r[0], orr = i[0];
        const float dc = er + m_postCos[0] * orr;
        const float nyquist = er + m_postCos[std::size_t(m_half)] * orr;
        const float dcAmp = scale * std::fabs(dc) * 0.5f;
        const float nyAmp = scale * std::fabs(nyquist) * 0.5f;
        out[0] = dcAmp * dcAmp;
        out[m_half] = nyAmp * nyAmp;
    }

    const float* __restrict pc = m_postCos.data();
    const float* __restrict ps = m_postSin.data();
    float* __restrict o = out;
    for (int k = 1; k < m_half; ++k) {
        // Bin k and its mirror together separate the two interleaved transforms: er and ei belong
        // to the even samples, orr and oi to the odd ones. At the middle bin both are the same
        // point, which still works.
        const float ar = r[k], ai = i[k], br = r[m_half - k], bi = i[m_half - k];
        const float er = (ar + br) * 0.5f;
        const float ei = (ai - bi) * 0.5f;
        const float orr = (ai + bi) * 0.5f;
        const float oi = (br - ar) * 0.5f;
        const float wr = pc[k], wi = ps[k];
        // The odd part is turned by the twiddle for its one-sample delay before it joins the even
        // part.
        const float xr = er + wr * orr - wi * oi;
        const float xi = ei + wr * oi + wi * orr;
        o[k] = scale2 * (xr * xr + xi * xi);
    }
}

} // namespace sonarglow
