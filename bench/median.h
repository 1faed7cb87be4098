#pragma once

#include <algorithm>
#include <vector>

// The middle value of a benchmark's samples (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
