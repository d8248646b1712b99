#pragma once

namespace sonarglow {

// Hands the C library's free heap pages back to the system, in every thread's arena. Memory freed in
// small pieces stays resident otherwise: the allocator keeps it for the next allocation.
void returnFreeHeap();

} // namespace sonarglow
