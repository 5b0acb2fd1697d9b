#pragma once
// What a benchmark prints beside its figures: the verdict of each goal it
// has, and the machine's load.

#include <cstdio>

namespace tamrel {

// "met" when `figure` is at most `goal`, else "missed".
inline const char* goalVerdict(double figure, double goal) { return figure <= goal ? "met" : "missed"; }

// The load average of the last minute, 0 when it cannot be read.
inline double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

}  // namespace tamrel
