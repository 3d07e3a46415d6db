#pragma once

#include <cmath>

namespace tw::test
{

// The larger of a running peak and |v|. A NaN sticks, so a check of the peak (finite, below a
// bound) also catches a NaN sample; std::max would drop it, since every comparison with a NaN
// is false.
inline float peakWith (float peak, float v)
{
    if (std::isnan (peak))
        return peak;
    const float magnitude = std::fabs (v);
    return magnitude > peak || std::isnan (magnitude) ? magnitude : peak;
}

} // namespace tw::test
