// The microphone: the linear resampler as a pure function, then InputCapture on the simulated hardware,
// each way its opening fails, following the default input and its rate, and what reaches the ring.
#include "capture/InputCapture.h"
#include "capture/LinearResampler.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

namespace {

// A sloping line with a small sine on it, so neighbouring steps differ in size. On a plain line an
// interpolation in the wrong gap could still land on the right value; here it comes out different.
std::vector<float> ramp(unsigned n, float first, float slope)
{
    std::vector<float> samples(n);
    for (unsigned i = 0; i < n; ++i)
        samples[i] = first + slope * float(i) + 0.01f * float(std::sin(0.37 * i));
    return samples;
}

// The linear interpolation of `signal` at `position`, the sample before the first being `before`.
double interpolate(const std::vector<float>& signal, double position, float before)
{
    // floor, not a cast, because positions can be negative: -0.25 gives index -1 and fraction
    // 0.75, while a cast would give index 0. With index -1 the left neighbour is `before` and the
    // right one signal[0]. The position has to stay in [-1, size - 1), since signal[i + 1] is read
    // as well.
    const double index = std::floor(position);
    const int i = int(index);
    const double left = i < 0 ? before : signal[size_t(i)];
    return left + (signal[size_t(i + 1)] - left) * (position - index);
}

// Each entry of `channels` stands for one input stream and holds its channel count: {} is a device
// without streams, {0} one whose only stream has no channels.
Sim::DeviceSpec microphone(const QString& uid, double rate, QList<quint32> channels = {1})
{
    return Sim::DeviceSpec::input(uid, uid, rate, std::move(channels));
}

// Empties the ring, so a second call returns just what arrived in between. The buffer has the
// ring's full capacity first and is then cut to the count that drain() reports.
std::vector<float> drain(InputCapture& input)
{
    std::vector<float> samples(SampleRing::kCapacity);
    samples.resize(input.ring()->drain(samples.data(), SampleRing::kCapacity));
    return samples;
}

} // namespace

// Each test builds its own state or simulated hardware, so none depends on another having run. The
// resampler tests share one rule: a block of n samples yields outputs at the positions below n -
// 1, then n is subtracted from the position and the block's last sample is kept as the left
// neighbour for the next block.
class InputCaptureTest : public QObject {
    Q_OBJECT
private slots:
    // ---- the resampler

    void twoBlocksJoinLikeOne()
    {
        const double ratio = 44100.0 / 48000.0;
        const std::vector<float> joined = ramp(1024, -0.4f, 0.0007f);
        // The one state goes through both calls and carries the join. The first block gives 557
        // outputs, the next position is 557 x 0.91875 = 511.74, and less 512 that leaves about
        // -0.256, between the last sample of the first block and the first of the second.
        ResamplerState state;
        std::vector<float> out(4096);
        const unsigned first = resampleLinear(joined.data(), 512, ratio, state, out.data(), 4096);
        const unsigned second = resampleLinear(joined.data() + 512, 512, ratio, state, out.data() + first, 4096);
        // Each block of n gives about n x 48000 / 44100 samples.
        QVERIFY(std::abs(double(first) - 512 / ratio) < 1.5);
        QVERIFY(std::abs(double(second) - 512 / ratio) < 1.5);
        // The outputs of both calls are checked as one run at k x ratio over the undivided signal,
        // so a lost, repeated or shifted sample at the join shows up in all outputs after it.
        for (unsigned k = 0; k < first + second; ++k) {
            const double expected = interpolate(joined, k * ratio, 0.0f);
            QVERIFY2(std::abs(out[k] - expected) < 1e-6, qPrintable(QString("output %1").arg(k)));
        }
        // With a ratio below 1 the first position not produced lies between n - 1 and n, so
        // subtracting n leaves it in [-1, 0). Here it is 1114 x 0.91875 - 1024 = -0.5125.
        QVERIFY(state.position >= -1.0 && state.position < 0.0);
        QCOMPARE(state.lastSample, joined.back());
    }

    void aNegativePositionStartsFromTheLastSample()
    {
        // The fields are step, position and last sample. Output starts halfway between the kept 1
        // and the block's 3, which gives 2, and goes on at 0, 0.5, 1 and 1.5. Position 2 is the
        // last sample itself and is left to the next block, so the 7 does not appear.
        ResamplerState state{0.5, -0.5, 1.0f};
        const float block[] = {3.0f, 5.0f, 7.0f};
        float out[8];
        const unsigned produced = resampleLinear(block, 3, 0.5, state, out, 8);
        QCOMPARE(produced, 5u);
        const float expected[] = {2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
        for (unsigned k = 0; k < produced; ++k)
            QCOMPARE(out[k], expected[k]);
        QCOMPARE(state.position, -1.0); // 2.0 - 3
    }

    void twoToOneDown()
    {
        // The positions are 0, 2 and so on up to 62, the last one below 63. Each hits a sample
        // exactly, so nothing is interpolated. The next position, 64, becomes 0: with a ratio
        // above 1 the state may end at 0 or higher.
        const std::vector<float> block = ramp(64, 0.1f, 0.01f);
        ResamplerState state;
        std::vector<float> out(64);
        const unsigned produced = resampleLinear(block.data(), 64, 2.0, state, out.data(), 64);
        QCOMPARE(produced, 32u);
        for (unsigned k = 0; k < produced; ++k)
            QCOMPARE(out[k], block[2 * k]);
        QCOMPARE(state.position, 0.0);
    }

    void aOneFrameBlock()
    {
        // At a position of 0 or more nothing is produced; the position falls by one.
        ResamplerState state{0.9, 0.25, 0.0f};
        const float frame = 0.7f;
        float out[4];
        QCOMPARE(resampleLinear(&frame, 1, 0.9, state, out, 4), 0u);
        QCOMPARE(state.position, -0.75);
        QCOMPARE(state.lastSample, 0.7f);
        // Now before the frame: one sample between the last one and this frame.
        const float next = 0.3f;
        // Position -0.75 is a quarter of the way from the kept 0.7 to the new 0.3, so the output
        // is 0.6. The position then moves to 0.15 and, less the one frame, to -0.85.
        QCOMPARE(resampleLinear(&next, 1, 0.9, state, out, 4), 1u);
        QCOMPARE(out[0], 0.7f + (0.3f - 0.7f) * 0.25f);
        QVERIFY(std::abs(state.position - (-0.75 + 0.9 - 1.0)) < 1e-12);
    }

    void theCapacityCutsTheBlock()
    {
        const std::vector<float> block = ramp(512, 0.0f, 0.001f);
        ResamplerState state;
        std::vector<float> out(10);
        // Ten outputs reach only position 5 of 512. Carrying on from there would leave -507, far
        // outside the one sample that is kept, so the position is set to -1 and the next block
        // begins at this block's last sample.
        QCOMPARE(resampleLinear(block.data(), 512, 0.5, state, out.data(), 10), 10u);
        QCOMPARE(state.position, -1.0); // the rest of the input is skipped
        QCOMPARE(state.lastSample, block.back());
    }

    void aRatioNotAboveZeroCountsAsOne()
    {
        const std::vector<float> block = ramp(16, 0.0f, 0.1f);
        ResamplerState state;
        std::vector<float> out(16);
        // At a step of 1 the positions 0 to 14 lie below 15, which makes 15 outputs; the sixteenth
        // sample waits as the last sample for the next block.
        QCOMPARE(resampleLinear(block.data(), 16, 0.0, state, out.data(), 16), 15u);
        QCOMPARE(state.step, 1.0);
        QCOMPARE(out[3], block[3]);
    }

    // ---- the input capture

    void openFailures_data()
    {
        QTest::addColumn<int>("fault"); // 0 none, else the call that fails
        QTest::addColumn<QList<quint32>>("channels");
        QTest::addColumn<bool>("hasDevice");
        QTest::addColumn<bool>("failStreams");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("no default input") << 0 << QList<quint32>{1} << false << false << int(QtInfoMsg)
                                          << "sonarglow: no input device to listen to";
        QTest::newRow("no input streams") << 0 << QList<quint32>{} << true << false << int(QtInfoMsg)
                                          << "sonarglow: the default input device reports no input streams";
        // A failed read of the stream configuration ends in the same line as an empty one,
        // although this device has a stream of two channels.
        QTest::newRow("streams unreadable") << 0 << QList<quint32>{2} << true << true << int(QtInfoMsg)
                                            << "sonarglow: the default input device reports no input streams";
        QTest::newRow("no input channels") << 0 << QList<quint32>{0} << true << false << int(QtInfoMsg)
                                           << "sonarglow: the default input device has no input channels";
        QTest::newRow("no IO procedure") << int(Sim::Call::CreateIoProc) << QList<quint32>{1} << true << false
                                         << int(QtWarningMsg) << "sonarglow: could not open a recording stream of the input device";
        QTest::newRow("no start") << int(Sim::Call::StartDevice) << QList<quint32>{1} << true << false
                                  << int(QtWarningMsg) << "sonarglow: could not start input capture";
    }
    void openFailures()
    {
        QFETCH(int, fault);
        QFETCH(QList<quint32>, channels);
        QFETCH(bool, hasDevice);
        QFETCH(bool, failStreams);
        QFETCH(int, type);
        QFETCH(QString, line);
        Sim hw;
        if (hasDevice) {
            const AudioObjectId device = hw.addDevice(microphone("mic", 44100, channels));
            hw.setDefaultInputDevice(device);
            if (failStreams)
                hw.failProperty(device, AudioProperty::StreamConfiguration, kAudioFailed);
        }
        if (fault)
            hw.failCall(Sim::Call(fault), kAudioFailed);
        InputCapture input(&hw);
        // Announced before start(), because the line is printed during the call. QTest also fails
        // the test if the line never comes, so this checks the wording and the severity too.
        QTest::ignoreMessage(QtMsgType(type), qPrintable(line));
        QVERIFY(!input.start());
        QVERIFY(!input.isRunning());
        QVERIFY(hw.isEmpty()); // no procedure, no listener left behind
    }

    void listensAndStops()
    {
        // Declared before the capture, which holds a pointer to it, and therefore destroyed after
        // it.
        Sim hw;
        hw.setDefaultInputDevice(hw.addDevice(microphone("mic", 44100, {2})));
        InputCapture input(&hw);
        input.ring()->push(std::vector<float>(100, 1.0f).data(), 100);
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: listening to the input device as well (44100 Hz, 2 ch)");
        QVERIFY(input.start());
        QVERIFY(input.start()); // already running
        QVERIFY(input.isRunning());
        QCOMPARE(input.sampleRate(), 44100.0);
        QCOMPARE(input.backlogFrames(), 0u); // opening discards what the ring held
        QCOMPARE(hw.liveListeners(), 2);     // the default input and its rate
        input.stop();
        QVERIFY(!input.isRunning());
        QCOMPARE(input.sampleRate(), 0.0);
        QVERIFY(hw.isEmpty());
    }

    void equalRatesPassUnchanged()
    {
        Sim hw;
        hw.setDefaultInputDevice(hw.addDevice(microphone("mic", 48000)));
        hw.setSignal("mic", Sim::Signal{440, 0.5f});
        InputCapture input(&hw);
        input.setTargetRate(48000.0 * (1 + 1e-7));
        QVERIFY(input.start());
        hw.runCycles(2);
        const std::vector<float> samples = drain(input);
        QCOMPARE(samples.size(), size_t(1024));
        // QCOMPARE compares floats relative to their size, which leaves almost no room near zero.
        // Frame 600 lies at 5.5 periods, so a rearranged formula may fail there through rounding
        // alone.
        for (size_t i = 0; i < samples.size(); ++i)
            QCOMPARE(samples[i], float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0)));
    }

    void resamplesToTheTargetRate_data()
    {
        QTest::addColumn<double>("deviceRate");
        QTest::addColumn<double>("targetRate");
        QTest::addColumn<bool>("failRateRead");
        QTest::addColumn<int>("samples"); // after four blocks of 512: the positions below sample 2047
        QTest::newRow("24000 to 48000") << 24000.0 << 48000.0 << false << 4094;
        // The step is 44100 / 48000 = 0.91875, and 2047 / 0.91875 is about 2228.03, so the outputs
        // 0 to 2228 fit: 2229. The rows with 2048 are passed through without resampling, so the
        // last sample is not held back.
        QTest::newRow("44100 to 48000") << 44100.0 << 48000.0 << false << 2229;
        QTest::newRow("96000 to 48000") << 96000.0 << 48000.0 << false << 1024;
        QTest::newRow("no target rate") << 24000.0 << 0.0 << false << 2048;
        QTest::newRow("rate unreadable") << 24000.0 << 48000.0 << true << 2048;
    }
    void resamplesToTheTargetRate()
    {
        QFETCH(double, deviceRate);
        QFETCH(double, targetRate);
        QFETCH(bool, failRateRead);
        QFETCH(int, samples);
        Sim hw;
        const AudioObjectId device = hw.addDevice(microphone("mic", deviceRate));
        hw.setDefaultInputDevice(device);
        // A constant stays 0.5 at whatever ratio it is interpolated, so a gap or a stale sample
        // where two blocks meet would stand out.
        hw.setSignal("mic", Sim::Signal{0, 0.5f});
        if (failRateRead)
            hw.failProperty(device, AudioProperty::NominalSampleRate, kAudioFailed);
        InputCapture input(&hw);
        input.setTargetRate(targetRate);
        QVERIFY(input.start());
        hw.runCycles(4);
        // Read before drain() empties the ring.
        QVERIFY2(std::abs(double(input.backlogFrames()) - samples) <= 1,
                 qPrintable(QString::number(input.backlogFrames())));
        const std::vector<float> out = drain(input);
        for (size_t i = 1; i < out.size(); ++i)
            QCOMPARE(out[i], 0.5f);
    }

    void theTargetRateCanChangeWhileRunning()
    {
        Sim hw;
        hw.setDefaultInputDevice(hw.addDevice(microphone("mic", 24000)));
        InputCapture input(&hw);
        QVERIFY(input.start());
        hw.runCycles(1);
        QCOMPARE(input.backlogFrames(), 512u);
        input.setTargetRate(48000);
        hw.runCycles(1);
        // The first block passed through unchanged and leaves the resampler at position 0. Had it
        // started at -1, the second block would give 1024 samples instead of 1022.
        QCOMPARE(input.backlogFrames(), 512u + 1022u); // the positions 0 to 510.5
    }

    void followsTheDefaultInput()
    {
        Sim hw;
        const AudioObjectId first = hw.addDevice(microphone("first", 44100));
        const AudioObjectId broken = hw.addDevice(microphone("broken", 44100, {0}));
        const AudioObjectId second = hw.addDevice(microphone("second", 32000, {2}));
        hw.setDefaultInputDevice(first);
        InputCapture input(&hw);
        QVERIFY(input.start());

        // Away and straight back before the listeners run: the same device, nothing happens.
        hw.setDefaultInputDevice(second);
        hw.setDefaultInputDevice(first);
        // Cleared before the event loop runs, so the trace then holds just what the listeners
        // cause. Clearing it after the wait would leave the check below nothing to find.
        hw.clearTrace();
        QTest::qWait(20);
        QVERIFY(!hw.trace().contains("stopDevice"));

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: default input changed, following it");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the default input device has no input channels");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the new default input cannot be listened to; waiting for another");
        hw.setDefaultInputDevice(broken);
        QTRY_VERIFY_WITH_TIMEOUT(!input.isRunning(), 30000);

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: default input changed, following it");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: listening to the input device as well (32000 Hz, 2 ch)");
        // The capture is not running at this point, yet it takes up the new default without
        // another start(): its listener for the default input outlives the failed opening.
        hw.setDefaultInputDevice(second);
        QTRY_VERIFY_WITH_TIMEOUT(input.isRunning(), 30000);
        QCOMPARE(input.sampleRate(), 32000.0);
        // Still two after following twice, so the listeners of the earlier devices were removed
        // and not added to.
        QCOMPARE(hw.liveListeners(), 2);

        // A rate change of the device always reopens it.
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: listening to the input device as well (48000 Hz, 2 ch)");
        hw.setNominalSampleRate(second, 48000);
        QTRY_COMPARE_WITH_TIMEOUT(input.sampleRate(), 48000.0, 30000);

        input.stop();
        QVERIFY(hw.isEmpty());
    }
};

QTEST_GUILESS_MAIN(InputCaptureTest)
#include "tst_inputcapture.moc"
