/*
 * Replaces the allocation functions of the binary it is linked into, counting each request and
 * passing it on to the C library. The counters are shared by all threads and only rise, so a test
 * compares readings taken before and after the code it measures.
 */
#include "HeapCounter.h"

#include <QList>

#include <atomic>

// The C library's own entry points do the work.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long> blocks{0};
std::atomic<long> largeBlocks{0};
std::atomic<std::size_t> largeSize{~std::size_t(0)};

void count(std::size_t size)
{
    // Runs inside malloc, so it must not allocate or it would call itself; each increment needs to
    // be atomic, but orders nothing else.
    blocks.fetch_add(1, std::memory_order_relaxed);
    if (size >= largeSize.load(std::memory_order_relaxed))
        largeBlocks.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    count(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    // A resize counts as a new block even if the memory stays in place.
    count(size);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    __libc_free(p);
}

} // extern "C"

namespace sonarglow::test {

long heapBlocks()
{
    return blocks.load();
}

bool countsQtAllocations()
{
    const long before = heapBlocks();
    const QList<int> list(1000, 0);
    return heapBlocks() > before && !list.isEmpty();
}

long largeHeapBlocks()
{
    return largeBlocks.load();
}

void setLargeBlockSize(std::size_t bytes)
{
    largeSize = bytes;
}

void clearLargeBlockSize()
{
    largeSize = ~std::size_t(0);
}

} // namespace sonarglow::test
