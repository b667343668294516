#include "telemetry/TelemetryClasses.h"

namespace zorvik {

namespace {

// The first class whose exclusive upper bound lies above `value`; the
// last class when none does.
template <class E, std::size_t N>
E classify(double value, const std::array<double, N>& bounds) {
    for (std::size_t i = 0; i < N; ++i)
        if (value < bounds[i])
            return static_cast<E>(i);
    return static_cast<E>(N);
}

} // namespace

Bucket bucket(std::int64_t count) {
    if (count < 1)
        return Bucket::none;
    if (count == 1)
        return Bucket::one;
    if (count < 4)
        return Bucket::twoToThree;
    if (count < 7)
        return Bucket::fourToSix;
    if (count <= 12)
        return Bucket::sevenToTwelve;
    return Bucket::thirteenPlus;
}

DurationBucket durationBucket(double seconds) {
    return classify<DurationBucket>(seconds, std::array<double, 4>{60, 600, 3600, 86400});
}

TrialElapsed trialElapsed(double seconds) {
    return classify<TrialElapsed>(seconds, std::array<double, 5>{5, 30, 120, 600, 3600});
}

} // namespace zorvik
