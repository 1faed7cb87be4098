#pragma once

#include <fstream>
#include <string>

// A field of /proc/self/status in kB, such as "VmRSS:" (resident now) or "VmHWM:" (its peak);
// 0 where there is none.
inline long processStatusKb(const char* field)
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
