#pragma once

// Hands the memory that the allocator holds free back to the system. glibc keeps what a process
// freed for its next allocations, and gives back only the top of its heaps by itself: after
// the views have shown an answer of megabytes, hundreds of MB that nothing uses stay resident
// until the process ends. The window calls this once an answer has ended and is shown.
void returnFreedMemory();
