#pragma once

#include <chrono>
#include <functional>

// A reading of some clock, from an arbitrary origin. The Markdown view and the frame pacer take
// what their work costs from a Clock they are given, so that a test decides what a render costs
// and the outcome never depends on how busy the machine is.
using Clock = std::function<std::chrono::nanoseconds()>;

// The calling thread's own CPU time (Qt has no clock for it): what the GUI thread's work costs,
// whatever else the machine does meanwhile.
std::chrono::nanoseconds threadCpuTime();
// Wall time, monotonic.
std::chrono::nanoseconds steadyTime();
