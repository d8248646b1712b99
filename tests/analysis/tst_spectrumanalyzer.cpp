#include "analysis/SpectrumAnalyzer.h"

#include <QtTest>

#include <cmath>
#include <vector>

using namespace sonarglow;

class TestSpectrumAnalyzer : public QObject
{
    Q_OBJECT

private:
    static std::vector<float> ramp(std::size_t count, float first)
    {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = first + float(i);
        return samples;
    }

private Q_SLOTS:
    void lengthByRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("n");
        QTest::newRow("8 kHz") << 8000.0 << 1024;
        QTest::newRow("12 kHz") << 12000.0 << 1024;
        QTest::newRow("16 kHz") << 16000.0 << 2048;
        QTest::newRow("22.05 kHz") << 22050.0 << 2048;
        QTest::newRow("24 kHz") << 24000.0 << 2048;
        QTest::newRow("44.1 kHz") << 44100.0 << 4096;
        QTest::newRow("48 kHz") << 48000.0 << 4096;
        QTest::newRow("88.2 kHz") << 88200.0 << 8192;
        QTest::newRow("96 kHz") << 96000.0 << 8192;
        QTest::newRow("192 kHz") << 192000.0 << 8192;
        QTest::newRow("1 Hz") << 1.0 << 1024;
    }
    void lengthByRate()
    {
        QFETCH(double, rate);
        QFETCH(int, n);
        SpectrumAnalyzer analyzer;
        QCOMPARE(analyzer.fftSize(), 0);
        analyzer.configure(rate, 28);
        QCOMPARE(analyzer.fftSize(), n);
        QCOMPARE(analyzer.bands(), 28);
        QCOMPARE(int(analyzer.bandMapper().bands().size()), 28);
        QCOMPARE(analyzer.windowFill(), 0u);
    }

    void bandCountIsClamped_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("bands");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-3") << -3 << 1;
        QTest::newRow("14") << 14 << 14;
        QTest::newRow("40") << 40 << 32;
    }
    void bandCountIsClamped()
    {
        QFETCH(int, requested);
        QFETCH(int, bands);
        SpectrumAnalyzer analyzer;
        analyzer.configure(48000.0, requested);
        QCOMPARE(analyzer.bands(), bands);
        QCOMPARE(int(analyzer.bandMapper().bands().size()), bands);
        const std::vector<float> samples(4096, 0.25f);
        analyzer.pushSamples(samples.data(), 4096);
        FrameState frame;
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(frame.bandCount, bands);
        for (int i = bands; i < FrameState::kMaxBands; ++i) {
            QCOMPARE(frame.bands[i], 0.0f);
            QCOMPARE(frame.peaks[i], 0.0f);
        }
    }

    void invalidRateChangesNothing()
    {
        SpectrumAnalyzer analyzer;
        analyzer.configure(0.0, 28);
        analyzer.configure(-1.0, 28);
        QCOMPARE(analyzer.fftSize(), 0);
        analyzer.configure(96000.0, 20);
        analyzer.configure(-1.0, 28);
        QCOMPARE(analyzer.fftSize(), 8192);
        QCOMPARE(analyzer.bands(), 20);
    }

    void windowFillsBeforeAnalysis()
    {
        SpectrumAnalyzer analyzer;
        FrameState frame;
        QVERIFY(!analyzer.analyze(frame)); // unconfigured
        analyzer.configure(48000.0, 28);
        QVERIFY(!analyzer.analyze(frame));
        const std::vector<float> samples = ramp(5000, 1.0f);
        analyzer.pushSamples(samples.data(), 4095);
        QCOMPARE(analyzer.windowFill(), 4095u);
        QVERIFY(!analyzer.analyze(frame));
        QCOMPARE(frame.seq, 0u);
        analyzer.pushSamples(samples.data(), 1);
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(frame.seq, 1u);

        // 5000 at once: the last 4096 of them, oldest first.
        analyzer.configure(48000.0, 28);
        analyzer.pushSamples(samples.data(), 5000);
        QCOMPARE(analyzer.windowFill(), 4096u);
        QCOMPARE(analyzer.windowSamples()[0], samples[904]);
        QCOMPARE(analyzer.windowSamples()[4095], samples[4999]);

        // Smaller pushes slide the window left.
        analyzer.pushSamples(samples.data(), 3);
        QCOMPARE(analyzer.windowSamples()[0], samples[907]);
        QCOMPARE(analyzer.windowSamples()[4092], samples[4999]);
        QCOMPARE(analyzer.windowSamples()[4093], samples[0]);
        QCOMPARE(analyzer.windowSamples()[4095], samples[2]);

        analyzer.pushSamples(nullptr, 3);
        analyzer.pushSamples(samples.data(), 0);
        QCOMPARE(analyzer.windowSamples()[4095], samples[2]);
    }

    void reconfigureKeepsDynamics()
    {
        SpectrumAnalyzer analyzer;
        analyzer.configure(48000.0, 28);
        std::vector<float> loud(4096);
        for (std::size_t i = 0; i < loud.size(); ++i)
            loud[i] = float(0.5 * std::sin(0.1 * double(i)));
        analyzer.pushSamples(loud.data(), 4096);
        FrameState frame;
        QVERIFY(analyzer.analyze(frame));
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(frame.seq, 2u);
        const float gain = analyzer.dynamics().gainDb;
        QVERIFY(gain != 0.0f);
        const float presence = analyzer.dynamics().presence;

        analyzer.configure(44100.0, 28); // same length
        QCOMPARE(analyzer.fftSize(), 4096);
        QCOMPARE(analyzer.windowFill(), 0u);
        for (int i = 0; i < 4096; ++i)
            QCOMPARE(analyzer.windowSamples()[i], 0.0f);
        QCOMPARE(analyzer.dynamics().gainDb, gain);
        QCOMPARE(analyzer.dynamics().presence, presence);

        analyzer.configure(96000.0, 28); // new length
        QCOMPARE(analyzer.fftSize(), 8192);
        FrameState silent;
        analyzer.analyzeSilent(silent);
        QCOMPARE(silent.seq, 3u);
        QCOMPARE(silent.agcGainDb, gain); // frozen by the silent level
    }

    void silenceRun()
    {
        SpectrumAnalyzer analyzer;
        analyzer.configure(48000.0, 28);
        const std::vector<float> zeros(4096, 0.0f);
        analyzer.pushSamples(zeros.data(), 4096);
        FrameState frame;
        frame.formatEpoch = 7;
        frame.permissionState = 2;
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(frame.levelDb, -120.0f);
        QCOMPARE(analyzer.silenceRun(), 1u);
        QCOMPARE(frame.formatEpoch, 7u); // left as the caller prepared it
        QCOMPARE(frame.permissionState, 2);
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(analyzer.silenceRun(), 2u);
        analyzer.analyzeSilent(frame);
        QCOMPARE(analyzer.silenceRun(), 3u);
        QCOMPARE(frame.seq, 3u);

        const float one = 1e-30f;
        analyzer.pushSamples(&one, 1);
        QCOMPARE(analyzer.silenceRun(), 3u); // counted at the next analysis
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(analyzer.silenceRun(), 0u);
        QCOMPARE(frame.seq, 4u);

        analyzer.configure(48000.0, 28);
        QCOMPARE(analyzer.silenceRun(), 0u);
    }

    void silentFrameBeforeTheWindowIsFull()
    {
        SpectrumAnalyzer analyzer;
        analyzer.configure(48000.0, 28);
        FrameState frame;
        analyzer.analyzeSilent(frame);
        QCOMPARE(frame.seq, 1u);
        QCOMPARE(frame.bandCount, 28);
        QCOMPARE(frame.levelDb, -120.0f);
        QCOMPARE(frame.presence, 0.0f);
        QCOMPARE(frame.agcGainDb, 0.0f);
        for (int i = 0; i < 28; ++i)
            QCOMPARE(frame.bands[i], 0.0f); // -60 dB with no gain is the bottom of the range
    }

    void toneFrame()
    {
        // A loud tone: the level is its RMS, presence starts to rise and its band leads.
        SpectrumAnalyzer analyzer;
        analyzer.configure(48000.0, 28);
        std::vector<float> tone(4096);
        for (int i = 0; i < 4096; ++i)
            tone[std::size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 77.0 * i / 4096.0));
        analyzer.pushSamples(tone.data(), 4096);
        FrameState frame;
        for (int i = 0; i < 20; ++i)
            QVERIFY(analyzer.analyze(frame));
        QVERIFY(std::abs(frame.levelDb - float(20.0 * std::log10(0.5 / std::sqrt(2.0)))) < 1e-3f);
        QCOMPARE(frame.presence, 1.0f);
        int loudest = 0;
        for (int i = 1; i < 28; ++i) {
            if (frame.bands[i] > frame.bands[loudest])
                loudest = i;
        }
        QCOMPARE(loudest, 14); // 902 Hz lies in 800..991 Hz
    }
};

QTEST_GUILESS_MAIN(TestSpectrumAnalyzer)
#include "tst_spectrumanalyzer.moc"
