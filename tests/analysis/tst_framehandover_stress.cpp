// The analysis tick, a capture producer and a frame reader on three plain threads: the
// reader never accepts a torn frame and never sees frames go backwards.
#include "analysis/DspWorker.h"
#include "capture/SampleRing.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace sonarglow;

class TestFrameHandOverStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tickProducerAndReader()
    {
        constexpr int kTicks = 800;
        constexpr int kMaxTicks = 20000;
        constexpr int kWantedFrames = 300; // distinct frames the reader should have taken meanwhile
        auto ring = std::make_unique<SampleRing>();
        DspWorker worker;
        worker.ring = ring.get();
        worker.setFormat(48000.0, 1);
        worker.tick(); // applies the format

        std::atomic<bool> stop{false};
        std::atomic<bool> readerReady{false};
        std::atomic<int> acceptedCount{0};
        std::thread producer([&] {
            std::vector<float> block(512);
            std::uint64_t t = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (float& s : block)
                    s = 0.5f * float(std::sin(0.05 * double(t++ % 100000)));
                ring->push(block.data(), 512);
                std::this_thread::yield();
            }
        });

        // What was published, in order, as the writer itself read it back.
        std::vector<FrameState> published;
        published.reserve(kMaxTicks + 1);
        std::thread writer([&] {
            while (!readerReady.load(std::memory_order_acquire))
                std::this_thread::yield();
            // Tick on until the reader has had its share, however the threads are scheduled.
            for (int i = 0; i < kMaxTicks && (i < kTicks || acceptedCount.load(std::memory_order_relaxed) < kWantedFrames); ++i) {
                if (i % 8 == 0)
                    std::this_thread::yield(); // let a loaded machine run the reader too
                worker.tick();
                FrameState frame;
                if (worker.latestFrame(frame) && (published.empty() || frame.seq != published.back().seq))
                    published.push_back(frame);
            }
            stop.store(true, std::memory_order_relaxed);
        });

        std::vector<FrameState> accepted;
        accepted.reserve(200000);
        int refused = 0;
        std::uint32_t lastSeq = 0;
        bool backwards = false;
        bool touchedOnRefusal = false;
        readerReady.store(true, std::memory_order_release);
        while (!stop.load(std::memory_order_relaxed)) {
            FrameState frame;
            frame.seq = 0xFFFFFFFFu;
            if (!worker.latestFrame(frame)) {
                ++refused;
                touchedOnRefusal |= frame.seq != 0xFFFFFFFFu;
                std::this_thread::yield();
                continue;
            }
            backwards |= frame.seq < lastSeq;
            lastSeq = frame.seq;
            if (frame.seq != 0 && (accepted.empty() || accepted.back().seq != frame.seq) && accepted.size() < 200000) {
                accepted.push_back(frame);
                acceptedCount.store(int(accepted.size()), std::memory_order_relaxed);
            }
        }
        writer.join();
        producer.join();

        QVERIFY(!backwards);
        QVERIFY(!touchedOnRefusal);
        QVERIFY(published.size() > kTicks / 2);
        QVERIFY(!accepted.empty());
        // Every accepted frame is byte for byte the frame published under its number.
        std::size_t at = 0;
        for (const FrameState& frame : accepted) {
            while (at < published.size() && published[at].seq < frame.seq)
                ++at;
            QVERIFY(at < published.size());
            QCOMPARE(published[at].seq, frame.seq);
            QVERIFY(std::memcmp(&published[at], &frame, sizeof(FrameState)) == 0);
        }
        qInfo("accepted %zu distinct frames, %d reads refused", accepted.size(), refused);
    }
};

QTEST_GUILESS_MAIN(TestFrameHandOverStress)
#include "tst_framehandover_stress.moc"
