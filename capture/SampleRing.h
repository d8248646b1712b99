#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sonarglow {

// Lock-free single-producer single-consumer ring of mono samples.
// The indices count every sample ever written or consumed and are never reset; the
// sample with counter c lives in slot c & kMask. Each index has a cache line of its own
// and the storage starts on a further line, so producer and consumer never share a line.
// Allocate it on the heap (std::make_unique<SampleRing>()): it is 256 KiB, aligned to 64
// bytes and zero-filled.
struct alignas(64) SampleRing
{
    static constexpr std::uint32_t kCapacity = 65536;
    static constexpr std::uint64_t kMask = kCapacity - 1;

    alignas(64) std::atomic<std::uint64_t> writeIndex{0}; // stored only by the producer
    alignas(64) std::atomic<std::uint64_t> readIndex{0};  // stored by the consumer (and a backlog discard)
    alignas(64) float data[kCapacity] = {};

    // Wake-up on sound, for a consumer that polls slowly: while it sets wakeOnSound, a producer that
    // pushes a loud block clears the flag and calls wake(wakeContext) once. wake must be safe on the
    // producer's thread (no lock, no allocation). Set wake and wakeContext before the producer starts.
    alignas(64) std::atomic<bool> wakeOnSound{false};
    void (*wake)(void*) = nullptr;
    void* wakeContext = nullptr;

    // Producer: append n samples, or drop the whole block when it does not fit.
    // Never writes a partial block. Returns false when the block was dropped.
    bool push(const float* samples, std::uint32_t n)
    {
        if (n == 0)
            return true;
        if (!samples)
            return false;
        const std::uint64_t r = readIndex.load(std::memory_order_acquire);
        const std::uint64_t w = writeIndex.load(std::memory_order_relaxed);
        const std::uint64_t unread = w - r;
        if (unread > kCapacity || n > kCapacity - unread)
            return false;
        const std::uint32_t slot = std::uint32_t(w & kMask);
        const std::uint32_t first = std::min<std::uint32_t>(n, kCapacity - slot);
        std::memcpy(data + slot, samples, first * sizeof(float));
        if (first < n)
            std::memcpy(data, samples + first, (n - first) * sizeof(float));
        writeIndex.store(w + n, std::memory_order_release);
        return true;
    }

    // Consumer: samples written but not yet consumed.
    std::uint64_t unread() const
    {
        return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_relaxed);
    }

    // Consumer: copy count samples starting at counter `from` into out, in order across the
    // wrap. The caller guarantees they were published (from + count <= writeIndex).
    void copyOut(std::uint64_t from, float* out, std::uint32_t count) const
    {
        const std::uint32_t slot = std::uint32_t(from & kMask);
        const std::uint32_t first = std::min<std::uint32_t>(count, kCapacity - slot);
        std::memcpy(out, data + slot, first * sizeof(float));
        if (first < count)
            std::memcpy(out + first, data, (count - first) * sizeof(float));
    }

    // Consumer: take up to maxCount of the oldest unread samples. Returns the count taken.
    std::uint32_t drain(float* out, std::uint32_t maxCount)
    {
        const std::uint64_t w = writeIndex.load(std::memory_order_acquire);
        const std::uint64_t r = readIndex.load(std::memory_order_relaxed);
        const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(w - r, maxCount));
        if (count == 0 || !out)
            return 0;
        copyOut(r, out, count);
        readIndex.store(r + count, std::memory_order_release);
        return count;
    }

    // Producer, after pushing a loud block: wakes the consumer when it asked for it.
    void wakeConsumer()
    {
        if (wake && wakeOnSound.load(std::memory_order_relaxed) && wakeOnSound.exchange(false, std::memory_order_acq_rel))
            wake(wakeContext);
    }

    // Drop every unread sample; the storage is not touched.
    void discardBacklog()
    {
        readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    }
};

static_assert(offsetof(SampleRing, readIndex) - offsetof(SampleRing, writeIndex) >= 64);
static_assert(offsetof(SampleRing, data) - offsetof(SampleRing, readIndex) >= 64);

} // namespace sonarglow
