#pragma once

#include <vector>

namespace sonarglow {

// Real-input FFT of length N (a power of two, at least 2): a complex radix-2 FFT of
// length N/2 on the even/odd samples, followed by the even/odd split. The power is scaled
// so that a windowed sine of amplitude A exactly on a bin reads A^2 in that bin.
// All tables are built once here; the transforms allocate nothing. One instance serves one
// thread at a time (powerSpectrum uses its work arrays).
class Fft
{
public:
    explicit Fft(int n);

    int length() const { return size; }

    // In-place forward complex FFT of length N/2, no scaling.
    void complexFft(float* re, float* im) const;

    // N windowed samples in, N/2 + 1 power values out. A window sum of 0 or below means
    // no scaling. DC and Nyquist are not doubled.
    void powerSpectrum(const float* windowed, float windowSum, float* out);

private:
    // The butterfly stages on data already in bit-reversed order.
    void butterflies(float* re, float* im) const;
    // The stages from length 8 on.
    void laterStages(float* re, float* im) const;

    int size = 0;
    int half = 0;
    std::vector<int> bitReverse;
    std::vector<float> twiddleCos, twiddleSin; // exp(-2 pi i k / half), k < max(half/2, 1)
    std::vector<float> postCos, postSin;       // exp(-2 pi i k / N), k <= half
    // The twiddles of every stage from length 8 on, each stage's run in the order its
    // butterflies read them, so the inner loops walk all their arrays with stride 1.
    std::vector<float> stageCos, stageSin;
    std::vector<float> re, im;
};

} // namespace sonarglow
