#pragma once

#include <fstream>
#include <string>

// A size from this process's /proc/self/status in KiB: "VmRSS:" (resident now), "VmHWM:" (the
// peak so far). 0 when the field is missing.
inline long residentKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}
