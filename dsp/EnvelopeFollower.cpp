#include "dsp/EnvelopeFollower.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace tw
{

EnvelopeFollower::EnvelopeFollower (AudioNode* parentNode, const FollowerWiring& wiring) noexcept
    : AudioNode (parentNode), input (wiring.input), attack (wiring.attack), hold (wiring.hold),
      decay (wiring.decay), output (wiring.output)
{
}

bool EnvelopeFollower::switchOffIfIdle (float amount) noexcept
{
    if (amount == 0.0f || !input->active)
    {
        level = 0.0f;
        output->setConstant (0.0f);
        return true;
    }
    return false;
}

EnvelopeFollower::Coefficients EnvelopeFollower::coefficients() noexcept
{
    // The exponential and the powers change only with the sample rate and the settings.
    const float sr = tables->sampleRateFloat;
    if (!(sr == cache.sampleRate))
    {
        cache.sampleRate = sr;
        cache.k = std::exp ((double)(-0.5f / sr));
    }
    const float a = attack->get();
    if (!cache.haveRise || !(a == cache.attack))
    {
        cache.attack = a;
        cache.rise = ::powf (a, 0.01f);
        cache.haveRise = true;
    }
    const float d = decay->get();
    if (!cache.haveFall || !(d == cache.decay))
    {
        cache.decay = d;
        cache.fall = ::powf (d, 0.001f);
        cache.haveFall = true;
    }

    const float w = hold->get();
    Coefficients c;
    c.rise = (float)((double)cache.rise * cache.k);
    c.fall = (float)((double)cache.fall * cache.k);
    c.increment = 1.0f / (std::max (1.0f / sr, w * w) * sr);
    return c;
}

void EnvelopeFollower::process (int numSamples, float amount) noexcept
{
    if (precomputed)
    {
        precomputed = false;
        return;
    }
    if (switchOffIfIdle (amount))
        return;

    output->active = true;
    const Coefficients k = coefficients();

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
            h.phase = h.phase + k.increment;
            if (h.phase >= 1.0f)
            {
                h.peak = 0.0f;
                h.phase = h.phase - 1.0f;
            }
        }

        const float c = y < target ? k.rise : k.fall;
        y = c * (y - target) + target;
        if (y > 1.0f)
            y = 1.0f;
        if (y < 0.0f)
            y = 0.0f;
        out[i] = y;
    }

    level = y;
}

//==============================================================================================
namespace
{
constexpr int kLanes = 4;

inline __m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

// Four followers of one input, one per lane of an SSE vector. Every lane does the operations of
// EnvelopeFollower::process in the same order on its own values, so each follower's output is
// bit for bit what it gives alone. Lanes without a follower write into `spare`.
struct FollowerLanes
{
    __m128 level, peak[3], phase[3], rise, fall, increment;
    float* out[kLanes];

    void sample (__m128 x, __m128& y) noexcept
    {
        for (auto& p : peak)
            p = _mm_max_ps (x, p); // x > p ? x : p
        const __m128 target = _mm_max_ps (_mm_max_ps (peak[0], peak[1]), peak[2]);
        const __m128 one = _mm_set1_ps (1.0f);
        for (int j = 0; j < 3; ++j)
        {
            phase[j] = _mm_add_ps (phase[j], increment);
            const __m128 restart = _mm_cmpge_ps (phase[j], one);
            peak[j] = _mm_andnot_ps (restart, peak[j]);
            phase[j] = _mm_sub_ps (phase[j], _mm_and_ps (restart, one));
        }
        const __m128 c = select (_mm_cmplt_ps (level, target), rise, fall);
        __m128 v = _mm_add_ps (_mm_mul_ps (c, _mm_sub_ps (level, target)), target);
        v = select (_mm_cmpgt_ps (v, one), one, v);
        v = select (_mm_cmplt_ps (v, _mm_setzero_ps()), _mm_setzero_ps(), v);
        level = v;
        y = v;
    }
};

// Runs `count` groups together, so that one group's chain of samples fills the time the others
// wait for theirs.
template <int count> void runGroups (FollowerLanes* groups, const float* in, int numSamples) noexcept
{
    int i = 0;
    for (; i + kLanes <= numSamples; i += kLanes)
    {
        __m128 y[count][kLanes];
        for (int s = 0; s < kLanes; ++s)
        {
            const __m128 x = _mm_set1_ps (std::fabs (in[i + s]));
            for (int g = 0; g < count; ++g)
                groups[g].sample (x, y[g][s]);
        }
        for (int g = 0; g < count; ++g)
        {
            _MM_TRANSPOSE4_PS (y[g][0], y[g][1], y[g][2], y[g][3]);
            for (int lane = 0; lane < kLanes; ++lane)
                _mm_storeu_ps (groups[g].out[lane] + i, y[g][lane]);
        }
    }
    for (; i < numSamples; ++i)
    {
        const __m128 x = _mm_set1_ps (std::fabs (in[i]));
        for (int g = 0; g < count; ++g)
        {
            __m128 y;
            groups[g].sample (x, y);
            alignas (16) float v[kLanes];
            _mm_store_ps (v, y);
            for (int lane = 0; lane < kLanes; ++lane)
                groups[g].out[lane][i] = v[lane];
        }
    }
}
} // namespace

void EnvelopeFollower::processTogether (EnvelopeFollower* const* followers, const float* amounts, int count,
                                        int numSamples) noexcept
{
    constexpr int kMaxGroups = 16;
    FollowerLanes groups[kMaxGroups];
    EnvelopeFollower* members[kMaxGroups][kLanes]{};
    alignas (16) float spare[kSubBlockSize]; // the output of lanes without a follower
    int groupCount = 0, lane = kLanes;
    const float* in = nullptr;

    auto run = [&]
    {
        int g = 0;
        for (; g + 4 <= groupCount; g += 4)
            runGroups<4> (groups + g, in, numSamples);
        switch (groupCount - g)
        {
        case 3:
            runGroups<3> (groups + g, in, numSamples);
            break;
        case 2:
            runGroups<2> (groups + g, in, numSamples);
            break;
        case 1:
            runGroups<1> (groups + g, in, numSamples);
            break;
        default:
            break;
        }
        for (int k = 0; k < groupCount; ++k)
        {
            alignas (16) float state[7][kLanes];
            _mm_store_ps (state[0], groups[k].level);
            for (int j = 0; j < 3; ++j)
            {
                _mm_store_ps (state[1 + j], groups[k].peak[j]);
                _mm_store_ps (state[4 + j], groups[k].phase[j]);
            }
            for (int l = 0; l < kLanes; ++l)
                if (auto* f = members[k][l])
                {
                    f->level = state[0][l];
                    for (int j = 0; j < 3; ++j)
                        f->peakHolds[j] = {state[1 + j][l], state[4 + j][l]};
                    f->precomputed = true;
                }
        }
        groupCount = 0;
        lane = kLanes;
    };

    for (int n = 0; n < count; ++n)
    {
        auto* f = followers[n];
        if (f->precomputed)
            continue;
        if (f->switchOffIfIdle (amounts[n]))
        {
            f->precomputed = true;
            continue;
        }
        // Every follower of one batch reads one input.
        if (in != nullptr && f->input->left != in)
        {
            f->process (numSamples, amounts[n]);
            f->precomputed = true;
            continue;
        }
        in = f->input->left;

        if (lane == kLanes)
        {
            if (groupCount == kMaxGroups)
                run();
            auto& g = groups[groupCount];
            g.level = _mm_setzero_ps();
            for (int j = 0; j < 3; ++j)
                g.peak[j] = g.phase[j] = _mm_setzero_ps();
            g.rise = g.fall = g.increment = _mm_setzero_ps();
            for (auto*& out : g.out)
                out = spare;
            for (auto*& m : members[groupCount])
                m = nullptr;
            ++groupCount;
            lane = 0;
        }

        f->output->active = true;
        const Coefficients k = f->coefficients();
        auto& g = groups[groupCount - 1];
        auto setLane = [lane] (__m128& v, float x)
        {
            alignas (16) float values[kLanes];
            _mm_store_ps (values, v);
            values[lane] = x;
            v = _mm_load_ps (values);
        };
        setLane (g.level, f->level);
        for (int j = 0; j < 3; ++j)
        {
            setLane (g.peak[j], f->peakHolds[j].peak);
            setLane (g.phase[j], f->peakHolds[j].phase);
        }
        setLane (g.rise, k.rise);
        setLane (g.fall, k.fall);
        setLane (g.increment, k.increment);
        g.out[lane] = f->output->data;
        members[groupCount - 1][lane] = f;
        ++lane;
    }
    if (groupCount > 0)
        run();
}

} // namespace tw
