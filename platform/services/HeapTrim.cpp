/*
 * Asks glibc to release free heap memory, keeping no extra padding.
 */
#include "platform/services/HeapTrim.h"

#include <malloc.h>

namespace sonarglow {

void returnFreeHeap()
{
    malloc_trim(0);
}

} // namespace sonarglow
