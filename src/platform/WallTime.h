#pragma once

#include <chrono>

struct timespec;

namespace zorvik {

// A moment on the wall clock, as every status and session record keeps it.
// The epoch (WallTime{}) stands for "never" where a record has no moment.
using WallTime = std::chrono::system_clock::time_point;

// Seconds and milliseconds since 1970 as the JSON of the state folder and
// the hand-over messages carries them. Exact both ways: a number read and
// written again is the same number, so files and messages keep their bytes.
// A number beyond what the clock can hold (some 290 years either side of
// 1970) gives its nearest end; NaN gives the epoch.
namespace WallTimes {

WallTime fromSeconds(double seconds);
WallTime fromMilliseconds(double milliseconds);
double seconds(WallTime t);
double milliseconds(WallTime t);

// A file time as stat(2) gives it, to the nanosecond.
WallTime fromTimespec(const timespec& t);

} // namespace WallTimes
} // namespace zorvik
