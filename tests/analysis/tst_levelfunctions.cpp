/*
 * Checks the free functions that measure level, detect exact silence, replace non-finite samples
 * and mix channels down to one. Each slot builds its own buffers and calls the function directly,
 * so the slots do not depend on their order. Computed levels and mixes are mostly compared with a
 * tolerance, but bit patterns are used where the sign of a zero or a denormal must survive. Null
 * pointers and zero counts are passed on purpose: the functions must then give a fixed answer or
 * leave the output alone.
 */
#include "analysis/LevelFunctions.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace sonarglow;

// Several slots bear the name of the function they test and hide it inside the class, so the calls
// need the sonarglow:: prefix despite the using directive.
class TestLevelFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rmsDb_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<float>("expected");
        QTest::newRow("zeros") << QList<float>(4096, 0.0f) << -120.0f;
        // 1e-7 would be -140 dB, so the result is held at the floor of -120.
        QTest::newRow("below floor") << QList<float>{1e-7f} << -120.0f;
        QTest::newRow("-60 dBFS") << QList<float>{0.001f} << -60.0f;
        QTest::newRow("constant half") << QList<float>(256, 0.5f) << float(20.0 * std::log10(0.5));
        QTest::newRow("constant one") << QList<float>(16, 1.0f) << 0.0f;
        // Squaring drops the sign, so -1 reads 0 dB just like +1.
        QTest::newRow("negative one") << QList<float>(16, -1.0f) << 0.0f;
    }
    void rmsDb()
    {
        QFETCH(QList<float>, samples);
        QFETCH(float, expected);
        QVERIFY(std::abs(sonarglow::rmsDb(samples.constData(), unsigned(samples.size())) - expected) < 1e-3f);
    }

    void rmsDbOfSine()
    {
        std::vector<float> sine(48000);
        // One period is 48 samples, so the buffer holds 1000 whole periods and the mean square is
        // one half, about -3.01 dB. A partial period would shift the result.
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
        QVERIFY(std::abs(sonarglow::rmsDb(sine.data(), unsigned(sine.size())) - float(10.0 * std::log10(0.5))) < 1e-3f);
    }

    void rmsDbOfNothing()
    {
        const float one = 1.0f;
        // Either a null pointer or a zero count alone is enough to give the floor value, without a
        // division by zero.
        QCOMPARE(sonarglow::rmsDb(nullptr, 10), -120.0f);
        QCOMPARE(sonarglow::rmsDb(&one, 0), -120.0f);
    }

    void isExactlyZero_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<bool>("expected");
        // Negative zero equals zero in a float comparison, though its bits differ.
        QTest::newRow("signed zeros") << QList<float>{0.0f, -0.0f} << true;
        QTest::newRow("tiny") << QList<float>{0.0f, 1e-30f} << false;
        // The smallest float above zero still counts as signal: the test is exact and has no
        // threshold.
        QTest::newRow("denormal") << QList<float>{std::numeric_limits<float>::denorm_min()} << false;
        QTest::newRow("nan") << QList<float>{std::numeric_limits<float>::quiet_NaN()} << false;
        // No samples means nothing that differs from zero, so the answer is true, as it is for
        // null.
        QTest::newRow("empty") << QList<float>{} << true;
    }
    void isExactlyZero()
    {
        QFETCH(QList<float>, samples);
        QFETCH(bool, expected);
        QCOMPARE(sonarglow::isExactlyZero(samples.constData(), unsigned(samples.size())), expected);
    }

    void isExactlyZeroOfNull() { QVERIFY(sonarglow::isExactlyZero(nullptr, 5)); }

    void sanitizeReplacesOnlyNonFinite()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float keep[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -0.0f, 0.25f};
        std::vector<float> samples = {inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                                      std::bit_cast<float>(0xFFC00001u) /* negative NaN with payload */};
        // The values to keep follow the four bad ones, so keep[i] ends up at index 4 + i.
        samples.insert(samples.end(), std::begin(keep), std::end(keep));
        sonarglow::sanitize(samples.data(), unsigned(samples.size()));
        // Compared as bits because -0.0 == 0.0 would let a wrongly signed zero pass.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(std::bit_cast<std::uint32_t>(samples[std::size_t(i)]), 0u); // +0.0
        // The largest finite values, a denormal and -0.0 must come through with their bits
        // unchanged.
        for (std::size_t i = 0; i < std::size(keep); ++i)
            QCOMPARE(std::bit_cast<std::uint32_t>(samples[4 + i]), std::bit_cast<std::uint32_t>(keep[i]));
        sonarglow::sanitize(nullptr, 3); // no-op
    }

    void downmixInterleaved_data()
    {
        QTest::addColumn<QList<float>>("in");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("stereo") << QList<float>{1.0f, 0.0f, 0.5f, -0.5f} << 2 << QList<float>{0.5f, 0.0f};
        QTest::newRow("quad") << QList<float>{1, 1, 1, 1} << 4 << QList<float>{1.0f};
        // The frames are (3, 0, 0) and (0, 0, 0.3), whose means are 1 and 0.1. Thirds are not
        // exact in binary, hence the tolerance in the test.
        QTest::newRow("three") << QList<float>{3, 0, 0, 0, 0, 0.3f} << 3 << QList<float>{1.0f, 0.1f};
    }
    void downmixInterleaved()
    {
        QFETCH(QList<float>, in);
        QFETCH(int, channels);
        QFETCH(QList<float>, expected);
        // The preset -7 is no expected result, so an output that was never written fails the
        // comparison.
        std::vector<float> out(std::size_t(expected.size()), -7.0f);
        sonarglow::downmixInterleaved(in.constData(), out.data(), unsigned(expected.size()), unsigned(channels));
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY(std::abs(out[std::size_t(i)] - expected[i]) < 1e-6f);
    }

    void downmixInterleavedMonoIsExactCopy()
    {
        // The -0.0 catches a mono path that sums like the others: adding it to a +0.0 start would
        // give +0.0 and lose the sign.
        const float in[] = {0.1f, -0.3f, std::numeric_limits<float>::denorm_min(), -0.0f};
        float out[4] = {};
        sonarglow::downmixInterleaved(in, out, 4, 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(in[i]));
    }

    void downmixIgnoresEmptyInput()
    {
        const float in[] = {1.0f, 1.0f};
        const float* planes[] = {in, in};
        float out[2] = {9.0f, 9.0f};
        // Each call has exactly one null or zero argument, and the output must keep its 9s. The
        // last call passes a null output, so there the function must return before it writes.
        sonarglow::downmixInterleaved(nullptr, out, 2, 2);
        sonarglow::downmixInterleaved(in, out, 2, 0);
        sonarglow::downmixInterleaved(in, out, 0, 2);
        sonarglow::downmixPlanar(nullptr, out, 2, 2);
        sonarglow::downmixPlanar(planes, out, 2, 0);
        sonarglow::downmixPlanar(planes, nullptr, 2, 2);
        QCOMPARE(out[0], 9.0f);
        QCOMPARE(out[1], 9.0f);
    }

    void downmixPlanar()
    {
        const float left[] = {1.0f, 0.5f, -1.0f};
        const float right[] = {0.0f, 0.5f, 1.0f};
        const float* both[] = {left, right};
        float out[3] = {};
        sonarglow::downmixPlanar(both, out, 3, 2);
        QCOMPARE(out[0], 0.5f);
        QCOMPARE(out[1], 0.5f);
        QCOMPARE(out[2], 0.0f);

        // A missing channel is silence but still counts in the divisor.
        const float* oneMissing[] = {left, nullptr};
        sonarglow::downmixPlanar(oneMissing, out, 3, 2);
        // The sum is still divided by two: 0.5 on the left alone gives 0.25, so a missing plane
        // does not make the remaining one louder.
        QCOMPARE(out[0], 0.5f);
        QCOMPARE(out[1], 0.25f);
        QCOMPARE(out[2], -0.5f);
    }
};

QTEST_GUILESS_MAIN(TestLevelFunctions)
#include "tst_levelfunctions.moc"
