#pragma once
// The verdict a benchmark prints beside each goal it has.

namespace tamrel {

// "met" when `figure` is at most `goal`, else "missed".
inline const char* goalVerdict(double figure, double goal) { return figure <= goal ? "met" : "missed"; }

}  // namespace tamrel
