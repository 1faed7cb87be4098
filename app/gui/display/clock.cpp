/*
 * Reads the POSIX per-thread CPU clock and the standard steady clock, both as nanoseconds for
 * measuring differences.
 */
#include "display/clock.h"

#include <ctime>

std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds steadyTime()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}
