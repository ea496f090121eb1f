#pragma once

// What the benchmarks of our inference share: inputs of random values and
// the process's resource use.

#include <cstddef>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace BenchSupport {

// Normal values of the given scale, the same in every run.
inline std::vector<float> noise(std::size_t n, float scale)
{
    std::mt19937 random(3);
    std::normal_distribution<float> unit;
    std::vector<float> v(n);
    for (auto& x : v)
        x = scale * unit(random);
    return v;
}

// The process's peak resident memory so far, in MB.
inline double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// CPU time of all the process's threads so far, in seconds.
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace BenchSupport
