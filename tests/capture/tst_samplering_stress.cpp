// Producer and consumer on two plain threads: every sample arrives once, in order, and a
// block that does not fit is dropped whole.
#include "capture/SampleRing.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace sonarglow;

class TestSampleRingStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void producerAndConsumer()
    {
        auto ring = std::make_unique<SampleRing>();
        constexpr std::uint32_t kBlocks = 12000; // labels stay exact in float
        std::atomic<std::uint32_t> drops{0};
        std::atomic<bool> done{false};
        std::vector<std::uint32_t> accepted; // block numbers the ring took

        // Each sample carries its block number and its place in the block, so the consumer
        // can tell a torn, reordered or partial block from a whole one.
        std::thread producer([&] {
            std::vector<float> block(1024);
            for (std::uint32_t b = 0; b < kBlocks; ++b) {
                const std::uint32_t size = 64 + (b * 37) % 900;
                for (std::uint32_t i = 0; i < size; ++i)
                    block[i] = float(b) * 1024.0f + float(i);
                if (ring->push(block.data(), size))
                    accepted.push_back(b);
                else
                    drops.fetch_add(1, std::memory_order_relaxed);
                if (b % 64 == 0)
                    std::this_thread::yield();
            }
            done.store(true, std::memory_order_release);
        });

        std::vector<float> received;
        received.reserve(std::size_t(kBlocks) * 1000);
        std::vector<float> out(3000);
        // Let the ring overflow once before draining, so whole-block drops are exercised.
        while (drops.load(std::memory_order_relaxed) == 0 && !done.load(std::memory_order_acquire))
            std::this_thread::yield();
        while (true) {
            const bool finished = done.load(std::memory_order_acquire);
            const std::uint32_t got = ring->drain(out.data(), 1 + std::uint32_t(received.size() % 2999));
            received.insert(received.end(), out.begin(), out.begin() + got);
            if (finished && got == 0 && ring->unread() == 0)
                break;
        }
        producer.join();

        // Replay what was accepted and compare sample by sample.
        std::size_t pos = 0;
        for (std::uint32_t b : accepted) {
            const std::uint32_t size = 64 + (b * 37) % 900;
            for (std::uint32_t i = 0; i < size; ++i, ++pos) {
                QVERIFY(pos < received.size());
                if (received[pos] != float(b) * 1024.0f + float(i))
                    QFAIL(qPrintable(QStringLiteral("block %1 sample %2 torn or out of order").arg(b).arg(i)));
            }
        }
        QCOMPARE(pos, received.size());
        QVERIFY(!accepted.empty());
        QVERIFY(drops.load() > 0);
        QCOMPARE(std::uint32_t(accepted.size()) + drops.load(), kBlocks);
    }
};

QTEST_GUILESS_MAIN(TestSampleRingStress)
#include "tst_samplering_stress.moc"
