/*
 * Checks the ring's memory layout and its behaviour on a single thread, looking straight at its
 * indices and storage. push takes a block whole or refuses it, and drain hands out at most the
 * requested number of samples. The write and read indices keep counting past the capacity of
 * 65536; the place in storage is the index modulo that capacity, and the difference between the
 * two is what is unread. Each test builds its own ring and fills it with counted values, so a
 * sample's value tells where it belongs.
 */
#include "capture/SampleRing.h"

#include <QtTest>

#include <cstdint>
#include <memory>
#include <vector>

using namespace sonarglow;

namespace {

std::vector<float> counting(std::uint32_t count, float first)
{
    std::vector<float> samples(count);
    for (std::uint32_t i = 0; i < count; ++i)
        samples[i] = first + float(i);
    return samples;
}

} // namespace

class TestSampleRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two indices and the storage must lie in different 64-byte blocks, so that on processors
    // with cache lines of that size a thread writing one index does not keep invalidating the line
    // with the other.
    void layout()
    {
        auto ring = std::make_unique<SampleRing>();
        QCOMPARE(alignof(SampleRing), std::size_t(64));
        QCOMPARE(reinterpret_cast<std::uintptr_t>(ring.get()) % 64, std::uintptr_t(0));
        const auto base = reinterpret_cast<std::uintptr_t>(ring.get());
        const auto write = reinterpret_cast<std::uintptr_t>(&ring->writeIndex) - base;
        const auto read = reinterpret_cast<std::uintptr_t>(&ring->readIndex) - base;
        const auto data = reinterpret_cast<std::uintptr_t>(ring->data) - base;
        QCOMPARE(write / 64 == read / 64, false);
        QCOMPARE(read / 64 == data / 64, false);
        QCOMPARE(data % 64, std::uintptr_t(0));
        QCOMPARE(ring->writeIndex.load(), 0u);
        QCOMPARE(ring->readIndex.load(), 0u);
        // Looks at sixteen places spread over the storage instead of at every sample.
        for (std::uint32_t i = 0; i < SampleRing::kCapacity; i += 4099)
            QCOMPARE(ring->data[i], 0.0f);
    }

    void wholeBlocksOnly_data()
    {
        QTest::addColumn<std::uint32_t>("filled");
        QTest::addColumn<std::uint32_t>("block");
        QTest::addColumn<bool>("accepted");
        // 60000 + 5536 is exactly 65536: the ring can be filled completely, with no place kept
        // free to tell full from empty.
        QTest::newRow("exactly the free space") << 60000u << 5536u << true;
        QTest::newRow("one more") << 60000u << 5537u << false;
        QTest::newRow("into an empty ring, whole size") << 0u << 65536u << true;
        QTest::newRow("larger than the ring") << 0u << 65537u << false;
        QTest::newRow("full ring, one sample") << 65536u << 1u << false;
        // An empty block always fits, even when the ring is full.
        QTest::newRow("full ring, nothing") << 65536u << 0u << true;
    }
    void wholeBlocksOnly()
    {
        QFETCH(std::uint32_t, filled);
        QFETCH(std::uint32_t, block);
        QFETCH(bool, accepted);
        auto ring = std::make_unique<SampleRing>();
        const std::vector<float> first = counting(filled, 1.0f);
        QVERIFY(ring->push(first.data(), filled));
        // Starts at -1 and not at 0, so a stray write of the first sample would differ from the
        // zeroed storage checked below.
        const std::vector<float> samples = counting(block, -1.0f);
        QCOMPARE(ring->push(samples.data(), block), accepted);
        QCOMPARE(ring->writeIndex.load(), std::uint64_t(filled) + (accepted ? block : 0));
        QVERIFY(ring->unread() <= SampleRing::kCapacity);
        // A full ring is left out because data[65536] would lie past the end.
        if (!accepted && filled < SampleRing::kCapacity)
            QCOMPARE(ring->data[filled], 0.0f); // nothing of the dropped block was written
    }

    void wrapsInOrder()
    {
        // Blocks of 1000 straddle the end of the storage several times; each reads back in order.
        auto ring = std::make_unique<SampleRing>();
        std::uint64_t written = 0;
        std::uint64_t readBack = 0;
        std::vector<float> out(1500);
        for (int round = 0; round < 300; ++round) {
            const std::vector<float> block = counting(1000, float(written % 100000));
            QVERIFY(ring->push(block.data(), 1000));
            written += 1000;
            // Draining 700 and then up to 1500 leaves 300 unread after each even round and none
            // after each odd one, so push has room each time while the reads do not line up with
            // the blocks.
            const std::uint32_t got = ring->drain(out.data(), round % 2 ? 1500 : 700);
            for (std::uint32_t i = 0; i < got; ++i) {
                // For sample 100500 the block starts at 100000, which wraps to 0, so the expected
                // value is 500. The wrap keeps the values small enough to be exact in float.
                const std::uint64_t c = readBack + i;
                // value = (start of its block % 100000) + offset within the block
                const float expected = float((c - c % 1000) % 100000) + float(c % 1000);
                if (out[i] != expected)
                    QFAIL(qPrintable(QStringLiteral("sample %1: %2 instead of %3").arg(c).arg(out[i]).arg(expected)));
            }
            readBack += got;
        }
        QVERIFY(written > 4 * SampleRing::kCapacity);
        QCOMPARE(ring->readIndex.load(), readBack);
        QCOMPARE(ring->unread(), written - readBack);
    }

    void straddlingBlockIsSplit()
    {
        auto ring = std::make_unique<SampleRing>();
        // Equal indices mean an empty ring, here six places before the end of the storage. Samples
        // 1 to 6 fill places 65530 to 65535, and 7 to 10 go to places 0 to 3.
        ring->writeIndex.store(65530);
        ring->readIndex.store(65530);
        const std::vector<float> block = counting(10, 1.0f);
        QVERIFY(ring->push(block.data(), 10));
        QCOMPARE(ring->data[65535], 6.0f);
        QCOMPARE(ring->data[0], 7.0f);
        QCOMPARE(ring->data[3], 10.0f);
        std::vector<float> out(10);
        // Asking for more than is there returns what is there.
        QCOMPARE(ring->drain(out.data(), 100), 10u);
        QCOMPARE(out, block);
        QCOMPARE(ring->readIndex.load(), 65540u);
    }

    void discardBacklog()
    {
        auto ring = std::make_unique<SampleRing>();
        const std::vector<float> block = counting(5000, 1.0f);
        QVERIFY(ring->push(block.data(), 5000));
        // Discarding moves the read index up to the write index, so the samples count as read
        // without being copied.
        ring->discardBacklog();
        QCOMPARE(ring->unread(), 0u);
        QCOMPARE(ring->readIndex.load(), 5000u);
        QCOMPARE(ring->data[4999], 5000.0f); // the storage is untouched
        std::vector<float> out(10);
        QCOMPARE(ring->drain(out.data(), 10), 0u);
    }

    void emptyAndNullInput()
    {
        auto ring = std::make_unique<SampleRing>();
        QVERIFY(ring->push(nullptr, 0));
        // A null block is accepted only with a count of 0; with a count above that it is refused
        // and the write index stays put.
        QVERIFY(!ring->push(nullptr, 4));
        QCOMPARE(ring->writeIndex.load(), 0u);
        float out[4];
        QCOMPARE(ring->drain(out, 4), 0u);
        const float one = 1.0f;
        QVERIFY(ring->push(&one, 1));
        // A drain that can deliver nothing must not consume anything: the one sample is still
        // unread afterwards.
        QCOMPARE(ring->drain(out, 0), 0u);
        QCOMPARE(ring->drain(nullptr, 4), 0u);
        QCOMPARE(ring->unread(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestSampleRing)
#include "tst_samplering.moc"
