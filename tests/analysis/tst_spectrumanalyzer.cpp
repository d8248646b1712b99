/*
 * Takes a SpectrumAnalyzer through the steps its caller follows: configure with a rate and band
 * count, push samples until the window is full, then analyze into a FrameState. The window stays
 * between analyses and slides as samples arrive, while a new configure empties it. Gain, presence
 * and the frame number outlive a configure, so they are compared across one. The last test feeds
 * garbage to one of two analyzers, then the same tone to both, and compares their bands.
 */
#include "analysis/SpectrumAnalyzer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace sonarglow;

class TestSpectrumAnalyzer : public QObject
{
    Q_OBJECT

private:
    // Steps by one so that a value tells its index: with first at 1, samples[904] is 905. The
    // window tests can then see exactly which sample sits in which slot.
    static std::vector<float> ramp(std::size_t count, float first)
    {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = first + float(i);
        return samples;
    }

    // Half a second of what a client may play into a float sink, by kind.
    enum class Hostile { Huge, Infinite, NotANumber, Denormal, Square, Mixed };

    static std::vector<float> hostileBlock(Hostile kind)
    {
        std::vector<float> samples(24000);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Unsigned arithmetic wraps at 2^32 by definition, which the generator relies on. Its
            // lowest bits repeat after few steps, so signs, sizes and choices are taken from bit
            // 16 upwards.
            noise = noise * 1103515245u + 12345u;
            const float sign = (noise >> 16) & 1 ? 1.0f : -1.0f;
            switch (kind) {
            case Hostile::Huge:
                // Finite, as the float maximum is about 3.4e38, but its square no longer fits a
                // float, so a sum of squares overflows unless it is taken in double.
                samples[i] = sign * 1e38f;
                break;
            case Hostile::Infinite:
                samples[i] = sign * std::numeric_limits<float>::infinity();
                break;
            case Hostile::NotANumber:
                samples[i] = std::numeric_limits<float>::quiet_NaN();
                break;
            case Hostile::Denormal:
                // noise >> 24 lies in 0..255, so the factor runs from 1 to 256. The largest
                // magnitude is 2^-141, still below the smallest normal float, 2^-126.
                samples[i] = sign * std::numeric_limits<float>::denorm_min() * float(1 + (noise >> 24));
                break;
            case Hostile::Square:
                samples[i] = (i / 24) % 2 ? 1.0f : -1.0f; // 1 kHz at 48 kHz
                break;
            case Hostile::Mixed: {
                const float values[] = {1e38f, -1e38f, std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f};
                samples[i] = values[(noise >> 16) % 6];
                break;
            }
            }
        }
        return samples;
    }

    // The next hop of a 440 Hz tone at a moderate level.
    static std::vector<float> toneHop(std::size_t hop, std::size_t* position)
    {
        // The caller's position moves on by one per sample, so the next call continues the phase
        // with no jump at the hop boundary.
        std::vector<float> samples(hop);
        for (float& sample : samples)
            sample = float(0.2 * std::sin(2.0 * M_PI * 440.0 * double((*position)++) / 48000.0));
        return samples;
    }

    static bool allFinite(const FrameState& frame)
    {
        for (int b = 0; b < frame.bandCount; ++b) {
            if (!std::isfinite(frame.bands[b]) || !std::isfinite(frame.peaks[b]))
                return false;
        }
        return std::isfinite(frame.presence) && std::isfinite(frame.agcGainDb);
    }

private Q_SLOTS:
    void lengthByRate_data()
    {
        // The expected lengths are powers of two from 1024 to 8192. The 12, 24, 48 and 96 kHz rows
        // share a bin spacing of about 11.7 Hz, for example 48000 / 4096, while 192 kHz stays at
        // 8192 and gets 23.4 Hz.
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
        // Entries past the band count must read zero, so a frame with few bands carries no stray
        // values.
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
        // Both arguments differ from those of the rejected call, so a configure that took over the
        // band count before refusing the rate would show.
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
        // One sample short of the window: the analysis is refused and uses up no frame number,
        // which is why the first frame after the missing sample is number 1.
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
        // 5000 - 4096 = 904 samples fall off the front, so the oldest one kept has index 904.
        QCOMPARE(analyzer.windowSamples()[0], samples[904]);
        QCOMPARE(analyzer.windowSamples()[4095], samples[4999]);

        // Smaller pushes slide the window left.
        analyzer.pushSamples(samples.data(), 3);
        // The start moves from 904 to 907, sample 4999 moves from slot 4095 to 4092, and the three
        // new samples take slots 4093 to 4095.
        QCOMPARE(analyzer.windowSamples()[0], samples[907]);
        QCOMPARE(analyzer.windowSamples()[4092], samples[4999]);
        QCOMPARE(analyzer.windowSamples()[4093], samples[0]);
        QCOMPARE(analyzer.windowSamples()[4095], samples[2]);

        // A null pointer with a count, and a pointer with count 0, both leave the window as it
        // was.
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
        // The comparison further down needs this: with a gain of 0, a configure that reset the
        // gain would go unnoticed.
        QVERIFY(gain != 0.0f);
        const float presence = analyzer.dynamics().presence;

        // 44.1 kHz keeps the length at 4096, so no buffer has to change size, yet the old samples
        // must still be zeroed because they belong to another rate.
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
        // The frame number goes on from 2 to 3 across both configures, and the silent frame needs
        // no samples in the new, empty window.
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
        // The run counts analyses in a row that found silence, not samples: the same zero window
        // analysed twice makes 2, and analyzeSilent adds one more.
        QCOMPARE(analyzer.silenceRun(), 1u);
        QCOMPARE(frame.formatEpoch, 7u); // left as the caller prepared it
        QCOMPARE(frame.permissionState, 2);
        QVERIFY(analyzer.analyze(frame));
        QCOMPARE(analyzer.silenceRun(), 2u);
        analyzer.analyzeSilent(frame);
        QCOMPARE(analyzer.silenceRun(), 3u);
        QCOMPARE(frame.seq, 3u);

        // One tiny sample among 4095 zeros lies far below -120 dB, yet it must end the run:
        // silence here means zeros, not a low level. Squared in float, 1e-30 would become 0.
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
        // 77 whole periods fill the window, which puts the tone at 77 * 48000 / 4096 = 902.3 Hz
        // and makes the RMS over the window 0.5 / sqrt(2), about -9.03 dB.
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

    // Garbage in the window never leaves a trace: every figure stays finite through it, and once the
    // window holds clean audio again the bands come back to where a run that never saw the garbage is.
    void hostileSamplesLeaveNoTrace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("+-1e38") << int(Hostile::Huge);
        QTest::newRow("+-inf") << int(Hostile::Infinite);
        QTest::newRow("NaN") << int(Hostile::NotANumber);
        QTest::newRow("denormals") << int(Hostile::Denormal);
        QTest::newRow("full-scale square wave") << int(Hostile::Square);
        QTest::newRow("all of them mixed") << int(Hostile::Mixed);
    }

    void hostileSamplesLeaveNoTrace()
    {
        QFETCH(int, kind);
        constexpr std::size_t kHop = 800; // one frame's worth at 48 kHz and 60 frames a second
        // 1200 hops of 800 samples are 20 seconds of audio, time for values that carry over from
        // frame to frame to settle after the garbage.
        constexpr int kFramesAfterClean = 1200;
        SpectrumAnalyzer hostile;
        SpectrumAnalyzer clean;
        hostile.configure(48000.0, 28);
        clean.configure(48000.0, 28);
        const std::vector<float> garbage = hostileBlock(Hostile(kind));
        FrameState frame;
        for (std::size_t at = 0; at < garbage.size(); at += kHop) {
            hostile.pushSamples(garbage.data() + at, unsigned(std::min(kHop, garbage.size() - at)));
            frame = FrameState{};
            // Five hops make 4000 samples, below the 4096 needed, so the sixth hop gives the first
            // frame that is checked.
            if (!hostile.analyze(frame))
                continue; // the window is not full yet
            QVERIFY2(allFinite(frame), qPrintable(QStringLiteral("garbage frame %1").arg(at / kHop)));
        }
        // The same tone into both, hop by hop; the hostile window is clean once a full window of it
        // has arrived, and from that frame on both analyse the same samples.
        std::size_t position = 0;
        FrameState cleanFrame;
        int framesAfterClean = -1;
        while (framesAfterClean < kFramesAfterClean) {
            const std::vector<float> hop = toneHop(kHop, &position);
            hostile.pushSamples(hop.data(), unsigned(kHop));
            clean.pushSamples(hop.data(), unsigned(kHop));
            frame = FrameState{};
            QVERIFY(hostile.analyze(frame));
            QVERIFY2(allFinite(frame), qPrintable(QStringLiteral("tone frame at sample %1").arg(position)));
            // First true at 4800 samples, after six hops. That is also when the clean window first
            // fills, so its analysis must not be refused.
            if (position >= std::size_t(hostile.fftSize())) {
                cleanFrame = FrameState{};
                QVERIFY(clean.analyze(cleanFrame));
                ++framesAfterClean;
            }
        }
        // Both frames come from the last hop. A small difference is allowed because the two runs
        // reach it with different histories.
        for (int b = 0; b < 28; ++b)
            QVERIFY2(std::abs(frame.bands[b] - cleanFrame.bands[b]) <= 0.01f,
                     qPrintable(QStringLiteral("band %1: %2, clean %3").arg(b).arg(frame.bands[b]).arg(cleanFrame.bands[b])));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSpectrumAnalyzer)
#include "tst_spectrumanalyzer.moc"
