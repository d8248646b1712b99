/*
 * Checks the transform against a slow direct DFT on random input, and the Hann window both alone
 * and in front of the transform. Where the two work together, the order is fixed: the window is
 * sized, applied to the samples in place, and its sum is passed to powerSpectrum, so that a bin
 * reads as a squared amplitude. Slots ending in _data supply the rows for the slot of the same
 * name. No state is shared between slots.
 */
#include "analysis/Fft.h"
#include "analysis/HannWindow.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace sonarglow;

namespace {

// Direct DFT in double precision of real input, one-sided, scaled as the transform
// documents: (scale |X|)^2 inside, (scale |Re X| / 2)^2 at DC and Nyquist.
std::vector<double> directPower(const std::vector<float>& x, double scale)
{
    const std::size_t n = x.size();
    // Table of the n unit roots. Because they repeat with period n, the product k * t can be
    // reduced modulo n below, which needs no further sines and keeps the angles accurate.
    std::vector<std::complex<double>> roots(n);
    for (std::size_t t = 0; t < n; ++t)
        roots[t] = std::polar(1.0, -2.0 * M_PI * double(t) / double(n));
    std::vector<double> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < n; ++t)
            sum += double(x[t]) * roots[(k * t) % n];
        // These two bins have no mirrored partner at a negative frequency. A scale of 2 /
        // windowSum makes up for the missing half elsewhere, so here it has to be halved again.
        if (k == 0 || k == n / 2) {
            const double a = scale * std::abs(sum.real()) * 0.5;
            out[k] = a * a;
        } else {
            const double a = scale * std::abs(sum);
            out[k] = a * a;
        }
    }
    return out;
}

} // namespace

class TestFft : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesDirectTransform_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<float>("windowSum");
        QTest::newRow("1024 unscaled") << 1024 << 0.0f;
        QTest::newRow("4096 scaled") << 4096 << 2048.0f;
        QTest::newRow("8192 scaled") << 8192 << 4096.0f;
        // A window sum that is not positive must behave like 0 and leave the spectrum unscaled.
        QTest::newRow("8 negative sum") << 8 << -1.0f;
        QTest::newRow("2") << 2 << 0.0f;
        QTest::newRow("4") << 4 << 0.0f;
    }
    void matchesDirectTransform()
    {
        QFETCH(int, n);
        QFETCH(float, windowSum);
        // Seeded with the length, so a row sees the same samples on each run and a failure can be
        // repeated.
        std::mt19937 generator(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> x(static_cast<std::size_t>(n));
        for (float& v : x)
            v = uniform(generator);

        Fft fft(n);
        // One element more than the N/2 + 1 results, preset to -1 to reveal a write past the end.
        std::vector<float> out(std::size_t(n) / 2 + 2, -1.0f);
        fft.powerSpectrum(x.data(), windowSum, out.data());
        QCOMPARE(out.back(), -1.0f); // writes exactly N/2 + 1 values

        // Has to follow the scaling rule of powerSpectrum: 4096 points with a sum of 2048 give 2 /
        // 2048.
        const double scale = windowSum > 0.0f ? 2.0 / windowSum : 1.0;
        const std::vector<double> expected = directPower(x, scale);
        double peak = 0.0;
        for (double v : expected)
            peak = std::max(peak, v);
        // Single-precision accuracy relative to the largest bin of the spectrum.
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (std::abs(double(out[k]) - expected[k]) > 2e-5 * peak)
                QFAIL(qPrintable(QStringLiteral("bin %1: %2 instead of %3").arg(k).arg(out[k]).arg(expected[k])));
        }
    }

    void complexTransformOfImpulse()
    {
        // A unit impulse at 1 transforms to exp(-2 pi i k / M).
        const int m = 16;
        // The complex transform has half the length of the real one, so 16 complex points need an
        // Fft built for 32.
        Fft fft(2 * m);
        std::vector<float> re(m, 0.0f), im(m, 0.0f);
        re[1] = 1.0f;
        fft.complexFft(re.data(), im.data());
        for (int k = 0; k < m; ++k) {
            // For example, k = 4 is a quarter turn: the real part is 0 and the imaginary part -1.
            QVERIFY(std::abs(re[std::size_t(k)] - float(std::cos(-2.0 * M_PI * k / m))) < 1e-6f);
            QVERIFY(std::abs(im[std::size_t(k)] - float(std::sin(-2.0 * M_PI * k / m))) < 1e-6f);
        }
    }

    void windowedSineOnBin()
    {
        const int n = 4096;
        HannWindow window;
        window.resize(n);
        std::vector<float> x(static_cast<std::size_t>(n));
        // Exactly 37 periods fit the block, so the tone falls on bin 37 with no leakage beyond
        // what the window causes.
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 37.0 * i / n));
        window.apply(x.data(), x.data());
        Fft fft(n);
        std::vector<float> out(std::size_t(n) / 2 + 1);
        fft.powerSpectrum(x.data(), window.sum(), out.data());
        // Amplitude 0.5 squared gives 0.25. The Hann window puts half that amplitude into each
        // neighbour, 0.25 squared = 0.0625, and nothing further out but rounding.
        QVERIFY(std::abs(out[37] - 0.25f) < 1e-5f);
        QVERIFY(std::abs(out[36] - 0.0625f) < 1e-5f);
        QVERIFY(std::abs(out[38] - 0.0625f) < 1e-5f);
        QVERIFY(out[20] < 1e-10f);
        QVERIFY(out[60] < 1e-10f);
    }

    void constantOffsetReadsInDc()
    {
        const int n = 1024;
        HannWindow window;
        window.resize(n);
        std::vector<float> x(static_cast<std::size_t>(n), 0.3f);
        window.apply(x.data(), x.data());
        Fft fft(n);
        std::vector<float> out(std::size_t(n) / 2 + 1);
        fft.powerSpectrum(x.data(), window.sum(), out.data());
        // 0.3 squared, which holds only if the DC bin is halved. The window also spreads the
        // offset into bin 1, so the check for emptiness looks at bin 5.
        QVERIFY(std::abs(out[0] - 0.09f) < 1e-6f);
        QVERIFY(out[5] < 1e-10f);
    }

    void windowShape_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("1024") << 1024;
        QTest::newRow("4096") << 4096;
        QTest::newRow("8192") << 8192;
    }
    void windowShape()
    {
        QFETCH(int, n);
        HannWindow window;
        window.resize(n);
        QCOMPARE(window.size(), n);
        // A periodic Hann window averages one half, so its sum is n / 2.
        QCOMPARE(window.sum(), float(n) / 2.0f);
        QCOMPARE(window.data()[0], 0.0f);
        QCOMPARE(window.data()[n / 2], 1.0f);
        QVERIFY(window.data()[n - 1] > 0.0f); // periodic: the last one is not 0
        // A quarter of the way in, 0.5 - 0.5 cos(pi / 2) = 0.5.
        QCOMPARE(window.data()[n / 4], 0.5f);
        QVERIFY(std::abs(window.data()[1] - window.data()[n - 1]) < 1e-9f);
    }

    void windowResize()
    {
        HannWindow window;
        QCOMPARE(window.sum(), 0.0f);
        window.resize(0);
        QCOMPARE(window.size(), 0);
        QCOMPARE(window.sum(), 0.0f);
        window.resize(8);
        const float* before = window.data();
        window.resize(8);
        // Compares addresses, not values: resizing to the current size must keep the buffer where
        // it is.
        QCOMPARE(window.data(), before);
        QCOMPARE(window.sum(), 4.0f);
        window.resize(16);
        QCOMPARE(window.size(), 16);
        QCOMPARE(window.sum(), 8.0f);
    }

    void windowAppliesInPlace()
    {
        HannWindow window;
        window.resize(4);
        float x[4] = {2.0f, 2.0f, 2.0f, 2.0f};
        // Input and output are the same array. The four weights are 0, 0.5, 1 and 0.5, so twos
        // become 0, 1, 2, 1.
        window.apply(x, x);
        QCOMPARE(x[0], 0.0f);
        QCOMPARE(x[1], 1.0f);
        QCOMPARE(x[2], 2.0f);
        QCOMPARE(x[3], 1.0f);
    }
};

QTEST_GUILESS_MAIN(TestFft)
#include "tst_fft.moc"
