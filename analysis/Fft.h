#pragma once

#include <vector>

namespace sonarglow {

// Real-input FFT of length N: a complex radix-2 FFT of length N/2 on the even/odd samples,
// followed by the even/odd split. The power is scaled so that a windowed sine of amplitude A
// exactly on a bin reads A^2 in that bin. All tables are built once here; the transforms
// allocate nothing. One instance serves one thread at a time (powerSpectrum uses its work
// arrays).
class Fft
{
public:
    //   n  the length N: a power of two, at least 2 (the analyser uses 1024..8192).
    explicit Fft(int n);

    int length() const { return m_size; }

    // In-place forward complex FFT of length N/2, no scaling.
    //   re, im  N/2 real and N/2 imaginary parts, the caller's, rewritten with the result.
    void complexFft(float* re, float* im) const;

    // The one-sided power spectrum. DC and Nyquist are not doubled.
    //   windowed   N samples, already windowed; read only, the caller's.
    //   windowSum  the window's coefficient sum; 0 or below means no scaling.
    //   out        room for N/2 + 1 power values, the caller's; every one is written.
    void powerSpectrum(const float* windowed, float windowSum, float* out);

private:
    // The butterfly stages on data already in bit-reversed order.
    void butterflies(float* re, float* im) const;
    // The stages from length 8 on.
    void laterStages(float* re, float* im) const;

    int m_size = 0;
    int m_half = 0;
    std::vector<int> m_bitReverse;
    std::vector<float> m_twiddleCos, m_twiddleSin; // exp(-2 pi i k / half), k < max(half/2, 1)
    std::vector<float> m_postCos, m_postSin;       // exp(-2 pi i k / N), k <= half
    // The twiddles of every stage from length 8 on, each stage's run in the order its
    // butterflies read them, so the inner loops walk all their arrays with stride 1.
    std::vector<float> m_stageCos, m_stageSin;
    std::vector<float> m_re, m_im;
};

} // namespace sonarglow
