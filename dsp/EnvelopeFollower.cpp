#include "dsp/EnvelopeFollower.h"

#include <algorithm>
#include <cmath>

namespace tw
{

EnvelopeFollower::EnvelopeFollower (AudioNode* parentNode, const FollowerWiring& wiring) noexcept
    : AudioNode (parentNode), input (wiring.input), attack (wiring.attack), hold (wiring.hold),
      decay (wiring.decay), output (wiring.output)
{
}

void EnvelopeFollower::process (int numSamples, float amount) noexcept
{
    if (amount == 0.0f || !input->active)
    {
        level = 0.0f;
        output->setConstant (0.0f);
        return;
    }

    output->active = true;

    const float sr = tables->sampleRateFloat;
    const double k = std::exp ((double)(-0.5f / sr));
    const float rise = ::powf (attack->get(), 0.01f);
    const float fall = ::powf (decay->get(), 0.001f);
    const float w = hold->get();
    const float increment = 1.0f / (std::max (1.0f / sr, w * w) * sr);

    const float* in = input->left;
    float* out = output->data;
    float y = level;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::fabs (in[i]);

        for (auto& h : peakHolds)
            if (x > h.peak)
                h.peak = x;

        const float target = std::max (std::max (peakHolds[0].peak, peakHolds[1].peak), peakHolds[2].peak);

        for (auto& h : peakHolds)
        {
            h.phase = h.phase + increment;
            if (h.phase >= 1.0f)
            {
                h.peak = 0.0f;
                h.phase = h.phase - 1.0f;
            }
        }

        const float c = (float)((double)(y < target ? rise : fall) * k);
        y = c * (y - target) + target;
        if (y > 1.0f)
            y = 1.0f;
        if (y < 0.0f)
            y = 0.0f;
        out[i] = y;
    }

    level = y;
}

} // namespace tw
