// Once configured, a tick allocates nothing on any of its paths. Counted with a replaced
// global operator new; the worker's signals stay unconnected (a queued signal allocates
// its event).
#include "analysis/DspWorker.h"
#include "capture/SampleRing.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {
// Gate for the counter: it is raised only around the code being measured, so allocations by the
// test framework and the setup stay out of the count. Both atomics are constant-initialised, so
// operator new can read them even while other globals are still being constructed.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    // Relaxed order is enough, since the flag and the number guard no other data. An allocation on
    // another thread counts too while the flag is up.
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = std::size_t(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at alignment 64 become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
// Memory from malloc and from aligned_alloc both goes back through free, so the delete forms share
// one body. They have to be replaced together with the new forms above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace sonarglow;

class TestDspWorkerAllocations : public QObject
{
    Q_OBJECT

private:
    // Sums the allocations made inside the ticks alone. The feed runs before the flag goes up, so
    // whatever it allocates is left out, and the counter restarts for each tick.
    static long countTicks(DspWorker& worker, int ticks, const std::function<void()>& feed = {})
    {
        long total = 0;
        for (int i = 0; i < ticks; ++i) {
            if (feed)
                feed();
            allocations.store(0);
            counting.store(true);
            worker.tick();
            counting.store(false);
            total += allocations.load();
        }
        return total;
    }

private Q_SLOTS:
    void countingWorks()
    {
        counting.store(true);
        auto probe = std::make_unique<int>(3);
        counting.store(false);
        // Proves the replaced operator new is in effect; without this, the zero counts in the
        // other slots would mean nothing.
        QVERIFY(allocations.load() > 0);
        QCOMPARE(*probe, 3);
    }

    void everyPath()
    {
        auto ring = std::make_unique<SampleRing>();
        auto mic = std::make_unique<SampleRing>();
        DspWorker worker;
        worker.ring = ring.get();
        worker.micRing = mic.get();
        worker.setFormat(48000.0, 1);
        worker.start(); // makes the timer
        worker.stop();

        std::vector<float> loud(8192), quiet(8192, 0.0f);
        // About 535 Hz at 48 kHz, well above silence.
        for (std::size_t i = 0; i < loud.size(); ++i)
            loud[i] = 0.4f * float(std::sin(0.07 * double(i)));
        auto feedLoud = [&] {
            ring->push(loud.data(), 8192);
            mic->push(loud.data(), 4096);
        };
        auto feedSilence = [&] { ring->push(quiet.data(), 512); };

        // Warm up: the block and the microphone buffer grow to their largest size once.
        feedLoud();
        worker.tick();
        ring->push(loud.data(), 8192);
        mic->push(loud.data(), 8192);
        worker.tick();

        // From here the order matters: each call starts in the state the previous one left the
        // worker in. The 0L matches the long that countTicks returns, as QCOMPARE wants equal
        // types.
        QCOMPARE(countTicks(worker, 50, feedLoud), 0L);            // analysing, with microphone
        QCOMPARE(countTicks(worker, 10), 0L);                      // empty ticks, re-analysing
        QCOMPARE(countTicks(worker, 20), 0L);                      // stalled capture, silent frames
        // 320 ticks of 512 zero samples make 163840 samples, about 3.4 s at 48 kHz, enough for the
        // worker to report idle on the next line.
        QCOMPARE(countTicks(worker, 320, feedSilence), 0L);        // digital silence, into idle
        QVERIFY(worker.isIdle());
        QCOMPARE(countTicks(worker, 20, feedSilence), 0L);         // idle, silent path
        QCOMPARE(countTicks(worker, 5, feedLoud), 0L);             // back to the normal tick
        QVERIFY(!worker.isIdle());
    }

    void syntheticPath()
    {
        DspWorker worker;
        worker.fakeAudio = true;
        worker.setFormat(48000.0, 1);
        worker.tick(); // applies the format
        worker.tick(); // grows the block
        // No ring is attached in this slot, so these ticks run on the worker's synthetic input
        // alone.
        QCOMPARE(countTicks(worker, 10), 0L);
    }
};

QTEST_GUILESS_MAIN(TestDspWorkerAllocations)
#include "tst_dspworker_allocations.moc"
