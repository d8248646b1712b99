/*
 * Checks how a DspWorker turns samples from its rings into published frames, signals and a tick
 * interval. Most tests push known samples, call tick() by hand and read the result back through
 * latestFrame(), the analyser's window or a signal spy, so they do not depend on time. At 48 kHz
 * the window is 4096 samples long and a block is usually 512, which means eight blocks replace it.
 * Frame numbers are counted exactly, so an added or dropped tick in a test shifts the later
 * expectations.
 */
#include "analysis/DspWorker.h"
#include "capture/SampleRing.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace sonarglow;

namespace {

// Pushes samples whose value is their position in the stream (exact in float).
void pushCounting(SampleRing& ring, std::uint64_t count, float offset = 0.0f)
{
    std::vector<float> chunk(512);
    while (count > 0) {
        // Chunks of at most 512 let a count far longer than the buffer go through, and the last
        // chunk takes what is left.
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(count, chunk.size()));
        // Read again for each chunk, so the values run on over chunks and over separate calls:
        // after 60000 samples the next one has the value 60000.
        const std::uint64_t w = ring.writeIndex.load();
        for (std::uint32_t i = 0; i < n; ++i)
            chunk[i] = offset + float((w + i) % 1000000);
        // A failed check returns from this helper only; the test that called it is marked as
        // failed but goes on.
        QVERIFY(ring.push(chunk.data(), n));
        count -= n;
    }
}

void pushConstant(SampleRing& ring, std::uint32_t count, float value)
{
    const std::vector<float> samples(count, value);
    QVERIFY(ring.push(samples.data(), count));
}

// A 1 kHz tone at 48 kHz, 48 samples to a cycle, starting at phase zero on each call. Blocks of
// 512 hold 10 2/3 cycles, so pushing the same block repeatedly makes a small jump at each join;
// the tests that do so look at loudness, not at the shape.
std::vector<float> sine(std::uint32_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (std::uint32_t i = 0; i < count; ++i)
        samples[i] = amplitude * float(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    return samples;
}

// The test signal, written out from its definition, one sample at a time.
struct ReferenceSignal
{
    double phases[6] = {};
    double time = 0.0;
    std::uint32_t noise = 22222;

    std::vector<float> next(int n, double rate)
    {
        static const double freqs[6] = {80, 160, 320, 640, 1280, 2560};
        static const double drift[6] = {0, 1.01, 1.32, 1.63, 1.94, 2.25};
        std::vector<float> out(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double t = time + i * (1.0 / rate);
            // A pulse that restarts twice a second: 1 at the start of each half second, falling to
            // exp(-3), about 0.05, just before the next.
            const double env = std::exp(-6.0 * std::fmod(t, 0.5));
            double a[6];
            // The lowest tone follows the pulse and the other five only drift. At t = 0 this gives
            // 0.85 * 0.5 = 0.425.
            a[0] = (0.35 + 0.5 * env) * (0.5 + 0.5 * std::sin(0.7 * t));
            for (int k = 1; k < 6; ++k)
                a[k] = 0.28 * (0.5 + 0.5 * std::sin(drift[k] * t + k));
            double tone = 0.0;
            for (int k = 0; k < 6; ++k) {
                phases[k] += 2.0 * M_PI * freqs[k] * (1.0 / rate);
                // One subtraction is enough, as even 2560 Hz at 48 kHz advances by only about 0.34
                // radians a sample.
                if (phases[k] > 2.0 * M_PI)
                    phases[k] -= 2.0 * M_PI;
                tone += a[k] * std::sin(phases[k]);
            }
            // The unsigned arithmetic wraps at 32 bits, which is part of the sequence. It steps
            // once per sample, and the 15 bits taken below give a value from -1 to just under 1.
            noise = noise * 1103515245u + 12345u;
            const double nz = double((noise >> 16) & 0x7FFF) / 16384.0 - 1.0;
            out[std::size_t(i)] = float(0.22 * (tone + 0.22 * nz * (0.4 + 0.6 * env)));
        }
        // Moved on once per block, with the samples inside it placed by their index: 4096 samples
        // at 48 kHz add about 0.0853 s.
        time += n / rate;
        return out;
    }
};

} // namespace

// Each test builds its own worker and rings. The spies connect directly on the test's thread, so
// their counts are up to date as soon as tick() returns.
class TestDspWorker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SampleRing> m_ring;
    std::unique_ptr<SampleRing> m_mic;
    std::unique_ptr<DspWorker> m_worker;

    // A worker configured for 48 kHz, epoch 1, its timer made and stopped, ticked by hand.
    void makeWorker(bool withMic = false, bool fake = false)
    {
        m_ring = std::make_unique<SampleRing>();
        // Made even when the worker gets no microphone, so a test can push to it and read its
        // indices without a null check.
        m_mic = std::make_unique<SampleRing>();
        m_worker = std::make_unique<DspWorker>();
        m_worker->ring = m_ring.get();
        m_worker->micRing = withMic ? m_mic.get() : nullptr;
        m_worker->fakeAudio = fake;
        m_worker->setFormat(48000.0, 1);
        // start() applies the stored format and creates the timer, and stop() keeps that timer but
        // halts it. Without this pair the first tick would be spent on the new epoch, dropping the
        // samples a test had pushed, and interval() would find no timer.
        m_worker->start();
        m_worker->stop();
    }

    FrameState latest()
    {
        FrameState frame;
        // QVERIFY expands to a plain return on failure, which does not compile in a function that
        // returns a value; the lambda gives it a void function to leave. After a failure the
        // caller gets the frame as it stands.
        [&] { QVERIFY(m_worker->latestFrame(frame)); }();
        return frame;
    }

    // Needs a worker that has been started at least once, since the timer is looked up as its
    // child and used unchecked.
    int interval() { return m_worker->findChild<QTimer*>()->interval(); }

private Q_SLOTS:
    void cleanup()
    {
        // The worker holds raw pointers to both rings, so it goes before them.
        m_worker.reset();
        m_ring.reset();
        m_mic.reset();
    }

    void blankBeforeTheFirstFrame()
    {
        makeWorker();
        FrameState frame;
        // A number no blank frame has, to show that latestFrame() overwrites the caller's frame
        // even when nothing has been published.
        frame.seq = 99;
        QVERIFY(m_worker->latestFrame(frame));
        QCOMPARE(frame.seq, 0u);
        QCOMPARE(frame.bandCount, 28);
        QCOMPARE(frame.levelDb, -120.0f);
        QCOMPARE(frame.agcGainDb, 0.0f);
        QCOMPARE(frame.bands[0], 0.0f);
    }

    void timer()
    {
        makeWorker();
        const QList<QTimer*> timers = m_worker->findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers[0]->interval(), 16);
        QCOMPARE(timers[0]->timerType(), Qt::PreciseTimer);
        QVERIFY(!timers[0]->isActive());
        m_worker->start();
        QVERIFY(timers[0]->isActive());
        // A second start must reuse the timer; two timers would double the tick rate.
        m_worker->start();
        QCOMPARE(m_worker->findChildren<QTimer*>().size(), 1);
        m_worker->stop();
        QVERIFY(!timers[0]->isActive());
    }

    // With neither a ring nor the synthetic signal there is nothing to analyse, so even a valid
    // format is not applied and the transform size stays 0.
    void nothingWithoutInput()
    {
        DspWorker idleWorker;
        idleWorker.setFormat(48000.0, 1);
        QSignalSpy runs(&idleWorker, &DspWorker::silenceRunChanged);
        for (int i = 0; i < 40; ++i)
            idleWorker.tick();
        FrameState frame;
        QVERIFY(idleWorker.latestFrame(frame));
        QCOMPARE(frame.seq, 0u);
        QCOMPARE(runs.count(), 0);
        QCOMPARE(idleWorker.spectrumAnalyzer().fftSize(), 0);
    }

    void nothingWithoutRate()
    {
        auto samples = std::make_unique<SampleRing>();
        DspWorker noRate;
        noRate.ring = samples.get();
        // Two windows' worth of loud samples, so that only the missing rate can be what holds the
        // worker back.
        pushConstant(*samples, 8192, 0.5f);
        QSignalSpy runs(&noRate, &DspWorker::silenceRunChanged);
        for (int i = 0; i < 40; ++i)
            noRate.tick();
        QCOMPARE(samples->unread(), 8192u);
        QCOMPARE(runs.count(), 0);
        noRate.setFormat(-1.0, 4); // an epoch without a rate changes nothing either
        noRate.tick();
        QCOMPARE(noRate.spectrumAnalyzer().fftSize(), 0);
        // Waiting for a format (a capture that waits for its sound server) costs the slow tick only,
        // with a few blank frames for the picture to come to rest on, and the first sound once the
        // format is known wakes it.
        FrameState blank;
        QVERIFY(noRate.latestFrame(blank));
        // After 41 ticks the number has stopped at the constant, so the blank frames are published
        // a limited number of times. They also sent no silenceRunChanged, as the count above
        // shows.
        QCOMPARE(blank.seq, std::uint32_t(DspWorker::kBlankFramesWithoutFormat));
        QCOMPARE(blank.levelDb, -120.0f);
        QCOMPARE(blank.presence, 0.0f);
        QVERIFY(noRate.isIdle());
        QVERIFY(samples->wakeOnSound.load());
        noRate.setFormat(48000.0, 5);
        // This tick takes up the new epoch. The loud samples are pushed only afterwards, because a
        // change of epoch drops what is already waiting.
        noRate.tick();
        QVERIFY(noRate.spectrumAnalyzer().fftSize() > 0);
        const std::vector<float> loud = sine(4096, 0.5f);
        QVERIFY(samples->push(loud.data(), 4096));
        noRate.tick();
        QVERIFY(!noRate.isIdle());
    }

    void firstFrameNeedsAFullWindow()
    {
        makeWorker();
        QSignalSpy runs(m_worker.get(), &DspWorker::silenceRunChanged);
        const std::vector<float> tone = sine(4096, 0.5f);
        QVERIFY(m_ring->push(tone.data(), 2000));
        m_worker->tick();
        // The 2000 samples are kept although no frame comes of them: the next 2096 bring the total
        // to exactly 4096, and the first frame is published then.
        QCOMPARE(latest().seq, 0u);
        QCOMPARE(runs.count(), 0);
        QVERIFY(m_ring->push(tone.data() + 2000, 2096));
        m_worker->tick();
        const FrameState frame = latest();
        QCOMPARE(frame.seq, 1u);
        QCOMPARE(frame.formatEpoch, 1u);
        // A sine of amplitude 0.5 has an RMS of about 0.354, which is -9.03 dB. The window holds
        // 85 1/3 cycles, not a whole number, so the level is compared with a tolerance.
        QVERIFY(std::abs(frame.levelDb - float(20.0 * std::log10(0.5 / std::sqrt(2.0)))) < 0.01f);
        QCOMPARE(runs.count(), 1);
        QCOMPARE(runs.at(0).at(0).toInt(), 0);
    }

    void drainPolicy_data()
    {
        QTest::addColumn<quint64>("before");    // samples already consumed, to move the window over the wrap
        QTest::addColumn<quint64>("unread");
        QTest::addColumn<quint64>("micUnread"); // 0: no microphone
        QTest::newRow("10000 unread") << quint64(0) << quint64(10000) << quint64(0);
        // 60000 + 10000 passes index 65536, where the ring wraps. The 8192 samples drained are
        // 61808 to 69999, so the block itself is read in two pieces.
        QTest::newRow("10000 over the wrap") << quint64(60000) << quint64(10000) << quint64(0);
        QTest::newRow("exactly two lengths") << quint64(0) << quint64(8192) << quint64(0);
        QTest::newRow("one length") << quint64(61000) << quint64(4096) << quint64(0);
        // Starting from 3, the newest 8192 samples are 57347 to 65538, which again lie on both
        // sides of the wrap.
        QTest::newRow("full ring") << quint64(3) << quint64(65536) << quint64(0);
        // The microphone's 5000 samples land on entries 0 to 4999 of the block. The window begins
        // at entry 4096, so only its first 904 samples carry the voice.
        QTest::newRow("shorter microphone") << quint64(60000) << quint64(10000) << quint64(5000);
        // Cut to the newest 8192 of 20000, values 111808 to 119999, so the whole window is mixed.
        QTest::newRow("longer microphone, cut") << quint64(0) << quint64(10000) << quint64(20000);
        // The window is entries 904 to 4999 of the block, and the voice ends inside it, after 3596
        // samples.
        QTest::newRow("microphone within the window") << quint64(0) << quint64(5000) << quint64(4500);
    }
    void drainPolicy()
    {
        QFETCH(quint64, before);
        QFETCH(quint64, unread);
        QFETCH(quint64, micUnread);
        makeWorker(micUnread > 0);
        pushCounting(*m_ring, before);
        // Moves the reader up to the writer, so the indices start at the wanted position with
        // nothing unread.
        m_ring->discardBacklog();
        pushCounting(*m_ring, unread);
        // The offset of 100000 makes microphone values differ from system values, so a mix-up of
        // the rings or a wrong alignment shows as a wrong number.
        pushCounting(*m_mic, micUnread, 100000.0f);
        const std::uint64_t w = m_ring->writeIndex.load();
        const std::uint64_t micW = m_mic->writeIndex.load();

        m_worker->tick();
        QCOMPARE(m_ring->unread(), 0u);
        QCOMPARE(m_mic->unread(), 0u);

        // At most two transform lengths are drained; the microphone is cut to that count
        // and added onto the first entries of the block; the window keeps the newest N.
        const std::uint64_t n = std::min<std::uint64_t>(unread, 8192);
        const std::uint64_t m = std::min<std::uint64_t>(micUnread, n);
        std::vector<float> block(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            block[i] = float((w - n + i) % 1000000);
            if (i < m)
                block[i] += 100000.0f + float((micW - m + i) % 1000000);
        }
        const float* window = m_worker->spectrumAnalyzer().windowSamples();
        for (int i = 0; i < 4096; ++i) {
            // Exact comparison is sound here: the values are whole numbers, and their sums stay
            // far below 2^24, up to which a float holds whole numbers exactly.
            if (window[i] != block[n - 4096 + std::size_t(i)])
                QFAIL(qPrintable(QStringLiteral("window[%1] = %2, expected %3").arg(i).arg(window[i]).arg(block[n - 4096 + std::size_t(i)])));
        }
        // One tick publishes one frame, however many samples it drained.
        QCOMPARE(latest().seq, 1u);
    }

    void microphoneIsSanitised()
    {
        makeWorker(true);
        pushConstant(*m_ring, 4096, 0.25f);
        std::vector<float> voice(4096, 0.125f);
        voice[10] = std::numeric_limits<float>::infinity();
        voice[4000] = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(m_mic->push(voice.data(), 4096));
        m_worker->tick();
        const float* window = m_worker->spectrumAnalyzer().windowSamples();
        QCOMPARE(window[0], 0.375f);
        // The whole mixed sample becomes 0, not just the microphone's part, which would have left
        // 0.25. The neighbours keep 0.25 + 0.125 = 0.375, so one bad sample does not spoil the
        // block.
        QCOMPARE(window[10], 0.0f);
        QCOMPARE(window[4000], 0.0f);
        QCOMPARE(window[4095], 0.375f);
        QVERIFY(std::isfinite(latest().levelDb));
    }

    void microphoneWaitsForSystemSamples()
    {
        makeWorker(true);
        pushConstant(*m_mic, 3000, 0.5f);
        m_worker->tick(); // nothing from the system ring: the microphone is not read
        QCOMPARE(m_mic->unread(), 3000u);
        pushConstant(*m_ring, 4096, 0.25f);
        m_worker->tick();
        QCOMPARE(m_mic->unread(), 0u);
        const float* window = m_worker->spectrumAnalyzer().windowSamples();
        // The 3000 samples that waited are mixed in from the start of the block, 0.5 + 0.25, and
        // the rest of the window is the system's sound alone.
        QCOMPARE(window[0], 0.75f);
        QCOMPARE(window[2999], 0.75f);
        QCOMPARE(window[3000], 0.25f);
    }

    void epochChange()
    {
        makeWorker();
        QSignalSpy runs(m_worker.get(), &DspWorker::silenceRunChanged);
        QSignalSpy active(m_worker.get(), &DspWorker::audioBecameActive);
        pushConstant(*m_ring, 4096, 0.25f);
        m_worker->tick();
        QCOMPARE(latest().seq, 1u);

        // A new rate with the same epoch is only stored.
        m_worker->setFormat(96000.0, 1);
        // The window is already full, so 512 new samples are enough for the second frame.
        pushConstant(*m_ring, 512, 0.25f);
        m_worker->tick();
        QCOMPARE(m_worker->spectrumAnalyzer().fftSize(), 4096);
        QCOMPARE(latest().seq, 2u);

        // The new epoch is what makes tick() rebuild the analyser, here for a window of 8192 at 96
        // kHz. That tick publishes nothing, so the frame number stays at 2 and no silence run is
        // sent.
        m_worker->setFormat(96000.0, 2);
        pushConstant(*m_ring, 3000, 0.25f);
        m_worker->tick();
        QCOMPARE(m_worker->spectrumAnalyzer().fftSize(), 8192);
        QCOMPARE(m_ring->unread(), 0u); // what waited under the old format is gone
        QCOMPARE(latest().seq, 2u);
        QCOMPARE(runs.count(), 2);
        QCOMPARE(active.count(), 1);

        // The rebuilt window starts empty and needs all 8192 samples before the third frame. Frame
        // numbers carry on over the change and do not begin again.
        pushConstant(*m_ring, 8192, 0.25f);
        m_worker->tick();
        const FrameState frame = latest();
        QCOMPARE(frame.seq, 3u);
        QCOMPARE(frame.formatEpoch, 2u);
        QCOMPARE(runs.count(), 3);
    }

    void startAppliesTheFormat()
    {
        makeWorker();
        // Unlike tick(), start() takes up a new rate even when the epoch is the same.
        m_worker->setFormat(96000.0, 1);
        m_worker->start();
        m_worker->stop();
        QCOMPARE(m_worker->spectrumAnalyzer().fftSize(), 8192);
        m_worker->setFormat(44100.0, 5);
        m_worker->start();
        m_worker->stop();
        pushConstant(*m_ring, 4096, 0.25f);
        m_worker->tick(); // the epoch was applied by start, so this tick analyses
        QCOMPARE(latest().formatEpoch, 5u);
        QCOMPARE(m_worker->spectrumAnalyzer().fftSize(), 4096);
    }

    void permissionState()
    {
        makeWorker();
        m_worker->setPermissionState(3);
        pushConstant(*m_ring, 4096, 0.25f);
        m_worker->tick();
        QCOMPARE(latest().permissionState, 3);
        m_worker->setPermissionState(2);
        // The ring is empty, yet the window is analysed again and a new frame is published, so a
        // changed state reaches the picture without new samples.
        m_worker->tick();
        QCOMPARE(latest().permissionState, 2);
    }

    void idleSwitch()
    {
        makeWorker();
        // Fills the window for frame 1; the loop then adds 299 blocks of 512, one frame each, to
        // stop at the last quiet frame before the switch.
        pushConstant(*m_ring, 4096, 0.0f);
        m_worker->tick();
        for (int frame = 2; frame <= 300; ++frame) {
            pushConstant(*m_ring, 512, 0.0f);
            m_worker->tick();
        }
        QCOMPARE(latest().seq, 300u);
        QVERIFY(!m_worker->isIdle());
        QCOMPARE(interval(), 16);

        pushConstant(*m_ring, 512, 0.0f);
        m_worker->tick(); // the 301st quiet frame
        QVERIFY(m_worker->isIdle());
        QCOMPARE(interval(), 100);

        // While idle, silent and quiet blocks take the silent path; an empty tick does too.
        const std::vector<float> whisper = sine(512, 1e-4f); // about -83 dBFS
        QVERIFY(m_ring->push(whisper.data(), 512));
        // The first tick reads the whisper and the second finds the ring empty. Both publish a
        // frame, 302 and 303, and report -120 dB in place of the whisper's real level.
        m_worker->tick();
        m_worker->tick();
        FrameState frame = latest();
        QCOMPARE(frame.seq, 303u);
        QCOMPARE(frame.levelDb, -120.0f);
        QCOMPARE(m_worker->spectrumAnalyzer().silenceRun(), 303u);
        QVERIFY(m_worker->isIdle());

        // One loud block switches back at once.
        const std::vector<float> loud = sine(512, 0.5f);
        QVERIFY(m_ring->push(loud.data(), 512));
        m_worker->tick();
        frame = latest();
        QVERIFY(frame.levelDb > -68.0f);
        QVERIFY(!m_worker->isIdle());
        QCOMPARE(interval(), 16);
        QCOMPARE(m_worker->spectrumAnalyzer().silenceRun(), 0u);
    }

    void loudBlockWakesTheSlowTick()
    {
        makeWorker();
        int wakes = 0;
        m_ring->wakeContext = &wakes;
        // The counter travels through the context pointer, so the callback itself needs no
        // captures.
        m_ring->wake = [](void* context) { ++*static_cast<int*>(context); };
        m_worker->start(); // a running timer, as in the program; the ticks below are driven by hand
        pushConstant(*m_ring, 4096, 0.0f);
        // Only the first tick finds samples. The other 300 are empty but still count as quiet
        // frames, which reaches the 301 needed to idle.
        for (int frame = 1; frame <= 301; ++frame)
            m_worker->tick();
        QVERIFY(m_worker->isIdle());
        // Going idle arms the ring's flag, which asks the producer to call back at the first sound
        // instead of leaving it to the slow tick.
        QVERIFY(m_ring->wakeOnSound.load());

        // The producer wakes the worker once for its first loud block, not for the next ones.
        const std::vector<float> loud = sine(512, 0.5f);
        QVERIFY(m_ring->push(loud.data(), 512));
        m_ring->wakeConsumer();
        m_ring->wakeConsumer();
        // The first call clears the flag, so the second finds nothing asked for and does not reach
        // the callback.
        QCOMPARE(wakes, 1);
        QVERIFY(!m_ring->wakeOnSound.load());

        // Woken, it analyses at once and takes the normal tick again.
        const std::uint32_t before = latest().seq;
        m_worker->wake();
        QCOMPARE(latest().seq, before + 1);
        QVERIFY(latest().levelDb > -68.0f);
        QVERIFY(!m_worker->isIdle());
        QCOMPARE(interval(), 16);

        // A late wake-up at the normal tick analyses nothing; a stopped worker asks for none.
        m_worker->wake();
        QCOMPARE(latest().seq, before + 1);
        // Armed by hand, as if the worker were idle, to show that stop() withdraws the request.
        m_ring->wakeOnSound = true;
        m_worker->stop();
        QVERIFY(!m_ring->wakeOnSound.load());
    }

    void levelNotANumberIsLoud()
    {
        makeWorker();
        pushConstant(*m_ring, 4096, 0.0f);
        m_worker->tick();
        for (int i = 0; i < 300; ++i)
            m_worker->tick(); // empty ticks: the window is analysed again, then the capture counts as stalled
        QVERIFY(m_worker->isIdle());
        // A single bad sample is enough to make the level of the whole window not a number. Such a
        // level compares false with any threshold, so which way it falls has to be pinned down: it
        // must end idling, not prolong it.
        pushConstant(*m_ring, 1, std::numeric_limits<float>::quiet_NaN());
        m_worker->tick();
        QVERIFY(std::isnan(latest().levelDb));
        QVERIFY(!m_worker->isIdle());
        QCOMPARE(interval(), 16);
    }

    void presenceEdges()
    {
        makeWorker();
        QSignalSpy active(m_worker.get(), &DspWorker::audioBecameActive);
        QSignalSpy silent(m_worker.get(), &DspWorker::audioBecameSilent);
        QSignalSpy runs(m_worker.get(), &DspWorker::silenceRunChanged);
        pushConstant(*m_ring, 4096, 0.0f);
        m_worker->tick(); // a first frame with presence 0 emits nothing
        QCOMPARE(active.count() + silent.count(), 0);

        const std::vector<float> loud = sine(512, 0.5f);
        for (int i = 0; i < 20; ++i) {
            QVERIFY(m_ring->push(loud.data(), 512));
            m_worker->tick();
        }
        // Twenty loud frames, one signal: it marks the change from no presence to some, not each
        // frame with sound.
        QCOMPARE(active.count(), 1);
        QCOMPARE(silent.count(), 0);

        // Quiet: presence holds for 24 frames, then falls to 0 within 36 more (the window
        // still holds loud samples for the first 7 of them).
        int framesToSilence = 0;
        // The limit of 200 makes a missing signal fail the check below instead of looping for
        // ever.
        while (silent.count() == 0 && framesToSilence < 200) {
            pushConstant(*m_ring, 512, 0.0f);
            m_worker->tick();
            ++framesToSilence;
        }
        QCOMPARE(silent.count(), 1);
        // The eighth quiet block pushes the last loud samples out of the window and is itself the
        // first of the 24 held frames, hence the -1: frames 8 to 31 hold, 32 to 67 fall.
        QCOMPARE(framesToSilence, 8 + 24 + 36 - 1);
        QCOMPARE(latest().presence, 0.0f);
        for (int i = 0; i < 10; ++i) {
            pushConstant(*m_ring, 512, 0.0f);
            m_worker->tick();
        }
        QCOMPARE(active.count(), 1);
        QCOMPARE(silent.count(), 1);
        // The silence run is sent with each frame, loud ones included, where it is 0.
        QCOMPARE(runs.count(), int(latest().seq)); // once per published frame
        QCOMPARE(runs.last().at(0).toInt(), int(m_worker->spectrumAnalyzer().silenceRun()));
    }

    void emptyTicksReanalyseThenCountAsSilence()
    {
        makeWorker();
        QSignalSpy silent(m_worker.get(), &DspWorker::audioBecameSilent);
        const std::vector<float> loud = sine(4096, 0.5f);
        QVERIFY(m_ring->push(loud.data(), 4096));
        m_worker->tick();
        const float loudLevel = latest().levelDb;

        // Short gaps between deliveries: the unchanged window is analysed again.
        for (int i = 1; i < DspWorker::kStallTicks; ++i)
            m_worker->tick();
        FrameState frame = latest();
        QCOMPARE(frame.seq, std::uint32_t(DspWorker::kStallTicks));
        QCOMPARE(frame.levelDb, loudLevel);

        // A stalled capture: silent blocks from here on, so the picture decays and the
        // worker idles at the 301st quiet frame.
        m_worker->tick();
        frame = latest();
        QCOMPARE(frame.levelDb, -120.0f);
        // The run starts at 1 here because the repeated frames before it were still loud. The 299
        // ticks below bring it to 300, one short of idling.
        QCOMPARE(m_worker->spectrumAnalyzer().silenceRun(), 1u);
        for (int i = 1; i < 300; ++i)
            m_worker->tick();
        QVERIFY(!m_worker->isIdle());
        m_worker->tick();
        QVERIFY(m_worker->isIdle());
        frame = latest();
        QCOMPARE(frame.presence, 0.0f);
        QCOMPARE(silent.count(), 1);
        for (int i = 0; i < 28; ++i)
            QVERIFY(frame.bands[i] < 0.01f);

        // Samples again: the normal path at once.
        QVERIFY(m_ring->push(loud.data(), 512));
        m_worker->tick();
        QVERIFY(latest().levelDb > -68.0f);
        QVERIFY(!m_worker->isIdle());
    }

    void syntheticSignal()
    {
        makeWorker(false, true);
        pushConstant(*m_ring, 1000, 0.5f);
        m_worker->tick();
        QCOMPARE(m_ring->unread(), 1000u); // the rings are not read
        QCOMPARE(latest().seq, 1u);

        ReferenceSignal reference;
        const std::vector<float> first = reference.next(4096, 48000.0);
        // The pointer is taken once and read again after later ticks, so the checks below count on
        // the analyser keeping its window in the same place.
        const float* window = m_worker->spectrumAnalyzer().windowSamples();
        for (int i = 0; i < 4096; ++i)
            QVERIFY2(std::abs(window[i] - first[std::size_t(i)]) < 1e-6f, qPrintable(QString::number(i)));

        // N samples per tick regardless of time; the clock and phases carry on.
        m_worker->tick();
        const std::vector<float> second = reference.next(4096, 48000.0);
        for (int i = 0; i < 4096; i += 97)
            QVERIFY(std::abs(window[i] - second[std::size_t(i)]) < 1e-5f);
        QCOMPARE(latest().seq, 2u);

        // Sample for sample over a few of the half-second pulses, however the sines are worked out.
        for (std::uint32_t tick = 3; tick <= 30; ++tick) {
            m_worker->tick();
            const std::vector<float> next = reference.next(4096, 48000.0);
            for (int i = 0; i < 4096; ++i)
                QVERIFY2(std::abs(window[i] - next[std::size_t(i)]) < 1e-6f,
                         qPrintable(QStringLiteral("tick %1, sample %2").arg(tick).arg(i)));
            QCOMPARE(latest().seq, tick);
        }
    }

    void runsOnItsOwnThread()
    {
        // As the application runs it: moved to its thread, queued format and start, signals
        // arriving queued on this thread, a blocking queued stop, deleted when the thread ends.
        QThread thread;
        thread.setObjectName(QStringLiteral("sonarglow.dsp"));
        // Made without a parent, since Qt does not move an object that has one to another thread.
        // The connection to finished() below is what deletes it.
        auto* threaded = new DspWorker;
        threaded->fakeAudio = true;
        threaded->moveToThread(&thread);
        connect(&thread, &QThread::finished, threaded, &QObject::deleteLater);
        int activations = 0;
        int runs = 0;
        QThread* emittedOn = nullptr;
        // With this as the context object the lambdas run on the test's thread, so the plain
        // counters need no lock. They only run while the event loop turns, as it does inside the
        // QTRY macros.
        connect(threaded, &DspWorker::audioBecameActive, this, [&] { ++activations; });
        connect(threaded, &DspWorker::silenceRunChanged, this, [&] {
            ++runs;
            emittedOn = QThread::currentThread();
        });
        QPointer<DspWorker> alive(threaded);
        thread.start();
        // Posted before start, and events of equal priority for one object are delivered in order,
        // so start() finds the format already stored.
        QMetaObject::invokeMethod(threaded, "setFormat", Qt::QueuedConnection, Q_ARG(double, 48000.0), Q_ARG(uint, 1u));
        QMetaObject::invokeMethod(threaded, &DspWorker::start, Qt::QueuedConnection);

        FrameState frame;
        QTRY_VERIFY_WITH_TIMEOUT(threaded->latestFrame(frame) && frame.seq >= 5, 30000);
        QCOMPARE(frame.formatEpoch, 1u);
        QCOMPARE(frame.bandCount, 28);
        QTRY_COMPARE_WITH_TIMEOUT(activations, 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 5, 30000);
        QCOMPARE(emittedOn, QThread::currentThread());

        // Returns only once stop() has run on the worker's thread, so the frame number read next
        // is final. The same call from the worker's own thread would deadlock.
        QMetaObject::invokeMethod(threaded, &DspWorker::stop, Qt::BlockingQueuedConnection);
        QVERIFY(threaded->latestFrame(frame));
        const std::uint32_t stoppedAt = frame.seq;
        // Time for about six ticks of 16 ms, enough for a timer still running to show.
        QTest::qWait(100);
        QVERIFY(threaded->latestFrame(frame));
        QCOMPARE(frame.seq, stoppedAt); // no tick after stop
        thread.quit();
        QVERIFY(thread.wait(30000));
        // The guarded pointer turns null when the worker is destroyed, which shows that the
        // deferred delete really ran as the thread ended.
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000);
    }

    // The ring is made but not handed to the worker, and start() is not called. The first tick is
    // therefore spent on the format, and the ten after it give frames 1 to 10.
    void syntheticWithoutRing()
    {
        m_ring = std::make_unique<SampleRing>();
        m_worker = std::make_unique<DspWorker>();
        m_worker->fakeAudio = true;
        m_worker->setFormat(48000.0, 1);
        QSignalSpy active(m_worker.get(), &DspWorker::audioBecameActive);
        m_worker->tick(); // applies the format
        for (int i = 0; i < 10; ++i)
            m_worker->tick();
        const FrameState frame = latest();
        QCOMPARE(frame.seq, 10u);
        QVERIFY(frame.levelDb > -40.0f);
        QVERIFY(frame.presence > 0.0f);
        QCOMPARE(active.count(), 1);
    }
};

// Creates an application object without a GUI, which the timers and queued calls need and which
// lets the tests run without a display. The moc output is included after it because the class with
// Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestDspWorker)
#include "tst_dspworker.moc"
