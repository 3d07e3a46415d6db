/*
 * Envelope followers turn the absolute value of their left input into a 0..1 level, one at a time
 * through process or in batches through processTogether. A batch copies up to 64 followers' state
 * into the lanes of SIMD groups, runs every lane with the per-sample operations of process, and
 * copies the state back. The precomputed flag links the two paths: a batch run sets it, and the
 * owner's next process call clears it and returns without touching the output. coefficients caches
 * the exponential and the powers per follower, so either path recomputes them only when the sample
 * rate or a setting changes.
 */
#include "dsp/EnvelopeFollower.h"

#include "dsp/VectorWidth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace tw
{

EnvelopeFollower::EnvelopeFollower (AudioNode* parentNode, const FollowerWiring& wiring) noexcept
    : AudioNode (parentNode), input (wiring.input), attack (wiring.attack), hold (wiring.hold),
      decay (wiring.decay), output (wiring.output)
{
}

void EnvelopeFollower::reset() noexcept
{
    // Phases restart at 0, 1/3 and 2/3 as in the member initializers. The cache is cleared so that
    // the next coefficients call recomputes everything.
    level = 0.0f;
    for (int w = 0; w < 3; ++w)
        peakHolds[w] = {0.0f, (float)w / 3.0f};
    precomputed = false;
    cache = {};
}

bool EnvelopeFollower::switchOffIfIdle (float amount) noexcept
{
    // Both cases give the same result. The peak holds and phases are left alone, so a follower
    // that is switched back on resumes its windows where they stood.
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
    // The test is written as !(==) so that a NaN rate never matches its cached copy and is
    // recomputed on every call. The initial cached 0 forces the first computation for any real
    // rate.
    if (!(sr == cache.sampleRate))
    {
        cache.sampleRate = sr;
        // k is e^(-0.5/sr), kept in double. For sr = 48000 the exponent is about -1.04e-5.
        cache.k = std::exp ((double)(-0.5f / sr));
    }
    const float a = attack->get();
    // The haveRise flag makes the first call compute rise whatever the attack value, even one
    // equal to the cache's starting 0.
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
    // Each product is formed in double and rounded once to float. processTogether takes these same
    // values, so both paths use identical coefficients.
    c.rise = (float)((double)cache.rise * cache.k);
    c.fall = (float)((double)cache.fall * cache.k);
    // The window lasts w² seconds but never less than one sample. With sr = 48000 and w = 0.1 the
    // window is 480 samples and the increment 1/480. With w = 0 the window is one sample and the
    // increment is about 1.
    c.increment = 1.0f / (std::max (1.0f / sr, w * w) * sr);
    return c;
}

void EnvelopeFollower::process (int numSamples, float amount) noexcept
{
    // A batch already wrote this sub-block's output and state, so this call only clears the flag.
    if (precomputed)
    {
        precomputed = false;
        return;
    }
    if (switchOffIfIdle (amount))
        return;

    // The output is marked as a non-constant signal before samples are written into its data.
    output->active = true;
    const Coefficients k = coefficients();

    const float* in = input->left;
    float* out = output->data;
    float y = level;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::fabs (in[i]);

        // Peaks take the current sample before the target is read, so a new peak is followed on
        // that same sample.
        for (auto& h : peakHolds)
            if (x > h.peak)
                h.peak = x;

        const float target = std::max (std::max (peakHolds[0].peak, peakHolds[1].peak), peakHolds[2].peak);

        for (auto& h : peakHolds)
        {
            // Windows advance after the target is taken. A restarting window drops its peak and
            // keeps the overshoot, which keeps phase inside 0..1 for increments up to 1.
            h.phase = h.phase + k.increment;
            if (h.phase >= 1.0f)
            {
                h.peak = 0.0f;
                h.phase = h.phase - 1.0f;
            }
        }

        // c near 1 glides slowly. With c = 0.99, y = 0 and target = 1, y becomes 0.01. A NaN y
        // fails both clamp tests and passes through unchanged.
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
// Followers side by side. Eight followers make a group: per lane one follower's level, peak
// holds, phases and coefficients. Every lane does the operations of process in the same order on
// its own values (x > p ? x : p, and so on, each written so that it gives the same result for
// every value, a number or not), so each follower's output is bit for bit what it gives alone.
// Processors with AVX run a group in one 8-lane vector, others in two 4-lane SSE vectors.
namespace
{
constexpr int kGroupLanes = 8;

// The group is laid out as a structure of arrays indexed by lane, so lanes 0..3, 4..7 or all eight
// load as one aligned vector. The 32-byte alignment serves the AVX loads and also the SSE loads at
// offset 4.
struct FollowerGroup
{
    alignas (32) float level[kGroupLanes];
    alignas (32) float peak[3][kGroupLanes];
    alignas (32) float phase[3][kGroupLanes];
    alignas (32) float rise[kGroupLanes];
    alignas (32) float riseXorFall[kGroupLanes]; // the bits of rise ^ fall, to pick one by mask
    alignas (32) float increment[kGroupLanes];
    // Lanes without a follower write into the caller's spare buffer and have a null member, so
    // their results are never copied back.
    float* out[kGroupLanes];
    EnvelopeFollower* member[kGroupLanes];
};

// ---- SSE: four lanes -------------------------------------------------------------------------

struct SseLanes
{
    __m128 level, peak[3], phase[3], rise, riseXorFall, increment;
    float* out[4];

    // first is 0 or 4, which keeps every load on a 16-byte boundary.
    void load (const FollowerGroup& g, int first) noexcept
    {
        level = _mm_load_ps (g.level + first);
        for (int j = 0; j < 3; ++j)
        {
            peak[j] = _mm_load_ps (g.peak[j] + first);
            phase[j] = _mm_load_ps (g.phase[j] + first);
        }
        rise = _mm_load_ps (g.rise + first);
        riseXorFall = _mm_load_ps (g.riseXorFall + first);
        increment = _mm_load_ps (g.increment + first);
        for (int l = 0; l < 4; ++l)
            out[l] = g.out[first + l];
    }

    // Only the state that changes per sample is written back; the coefficients and output pointers
    // stay fixed for a whole run.
    void store (FollowerGroup& g, int first) const noexcept
    {
        _mm_store_ps (g.level + first, level);
        for (int j = 0; j < 3; ++j)
        {
            _mm_store_ps (g.peak[j] + first, peak[j]);
            _mm_store_ps (g.phase[j] + first, phase[j]);
        }
    }

    __m128 sample (__m128 x) noexcept
    {
        for (auto& p : peak)
            p = _mm_max_ps (x, p); // x > p ? x : p
        const __m128 target = _mm_max_ps (_mm_max_ps (peak[0], peak[1]), peak[2]);
        const __m128 one = _mm_set1_ps (1.0f);
        for (int j = 0; j < 3; ++j)
        {
            phase[j] = _mm_add_ps (phase[j], increment);
            // cmpge is false for a NaN phase, like the scalar >= test. Restarting lanes are
            // all-ones, which clears the peak and subtracts exactly 1.
            const __m128 restart = _mm_cmpge_ps (phase[j], one);
            peak[j] = _mm_andnot_ps (restart, peak[j]);
            phase[j] = _mm_sub_ps (phase[j], _mm_and_ps (restart, one));
        }
        // level < target ? rise : fall, bit by bit.
        const __m128 c = _mm_xor_ps (rise, _mm_andnot_ps (_mm_cmplt_ps (level, target), riseXorFall));
        // Where level < target the mask is all-ones, so c = rise. Elsewhere c = rise ^ (rise ^
        // fall) = fall. v then repeats the scalar glide c*(level-target)+target in the same order
        // of operations.
        __m128 v = _mm_add_ps (_mm_mul_ps (c, _mm_sub_ps (level, target)), target);
        // min and max return v, their second operand, when v is NaN, so NaN passes through as in
        // the scalar clamps.
        v = _mm_min_ps (one, v);              // v > 1 ? 1 : v
        v = _mm_max_ps (_mm_setzero_ps(), v); // v < 0 ? 0 : v
        level = v;
        return v;
    }
};

// One group as two SSE halves, whose chains of samples overlap.
void runGroupSse (FollowerGroup& group, const float* in, int numSamples) noexcept
{
    SseLanes lanes[2];
    lanes[0].load (group, 0);
    lanes[1].load (group, 4);

    int i = 0;
    // Samples are taken four at a time: y[h][s] holds sample s for four lanes. The transpose turns
    // this into four consecutive samples per lane, written with one unaligned store per output.
    for (; i + 4 <= numSamples; i += 4)
    {
        __m128 y[2][4];
        for (int s = 0; s < 4; ++s)
        {
            const __m128 x = _mm_set1_ps (std::fabs (in[i + s]));
            y[0][s] = lanes[0].sample (x);
            y[1][s] = lanes[1].sample (x);
        }
        for (int h = 0; h < 2; ++h)
        {
            _MM_TRANSPOSE4_PS (y[h][0], y[h][1], y[h][2], y[h][3]);
            for (int l = 0; l < 4; ++l)
                _mm_storeu_ps (lanes[h].out[l] + i, y[h][l]);
        }
    }
    // Samples left over when numSamples is not a multiple of 4 are stored one lane at a time.
    for (; i < numSamples; ++i)
    {
        const __m128 x = _mm_set1_ps (std::fabs (in[i]));
        for (auto& half : lanes)
        {
            alignas (16) float v[4];
            _mm_store_ps (v, half.sample (x));
            for (int l = 0; l < 4; ++l)
                half.out[l][i] = v[l];
        }
    }

    lanes[0].store (group, 0);
    lanes[1].store (group, 4);
}

// ---- AVX: eight lanes ------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx")

struct AvxLanes
{
    __m256 level, peak[3], phase[3], rise, riseXorFall, increment;
    float* out[8];

    void load (const FollowerGroup& g) noexcept
    {
        level = _mm256_load_ps (g.level);
        for (int j = 0; j < 3; ++j)
        {
            peak[j] = _mm256_load_ps (g.peak[j]);
            phase[j] = _mm256_load_ps (g.phase[j]);
        }
        rise = _mm256_load_ps (g.rise);
        riseXorFall = _mm256_load_ps (g.riseXorFall);
        increment = _mm256_load_ps (g.increment);
        for (int l = 0; l < 8; ++l)
            out[l] = g.out[l];
    }

    void store (FollowerGroup& g) const noexcept
    {
        _mm256_store_ps (g.level, level);
        for (int j = 0; j < 3; ++j)
        {
            _mm256_store_ps (g.peak[j], peak[j]);
            _mm256_store_ps (g.phase[j], phase[j]);
        }
    }

    // The operations of SseLanes::sample on eight lanes.
    __m256 sample (__m256 x) noexcept
    {
        for (auto& p : peak)
            p = _mm256_max_ps (x, p);
        const __m256 target = _mm256_max_ps (_mm256_max_ps (peak[0], peak[1]), peak[2]);
        const __m256 one = _mm256_set1_ps (1.0f);
        for (int j = 0; j < 3; ++j)
        {
            phase[j] = _mm256_add_ps (phase[j], increment);
            // The ordered predicates are false for NaN, matching cmpge and cmplt on the SSE path.
            const __m256 restart = _mm256_cmp_ps (phase[j], one, _CMP_GE_OS);
            peak[j] = _mm256_andnot_ps (restart, peak[j]);
            phase[j] = _mm256_sub_ps (phase[j], _mm256_and_ps (restart, one));
        }
        const __m256 c =
            _mm256_xor_ps (rise, _mm256_andnot_ps (_mm256_cmp_ps (level, target, _CMP_LT_OS), riseXorFall));
        __m256 v = _mm256_add_ps (_mm256_mul_ps (c, _mm256_sub_ps (level, target)), target);
        v = _mm256_min_ps (one, v);
        v = _mm256_max_ps (_mm256_setzero_ps(), v);
        level = v;
        return v;
    }
};

// Rows r[l] become columns: r[l][s] <-> r[s][l].
inline void transpose8 (__m256 r[8]) noexcept
{
    // The transpose runs in three stages: unpack interleaves pairs of rows, shuffle gathers
    // four-element columns within each 128-bit half, and permute2f128 joins matching halves.
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k)
    {
        t[2 * k] = _mm256_unpacklo_ps (r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps (r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k)
    {
        u[4 * k] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], 0x44);
        u[4 * k + 1] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], 0xEE);
        u[4 * k + 2] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], 0x44);
        u[4 * k + 3] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_permute2f128_ps (u[k], u[4 + k], 0x20);
        r[4 + k] = _mm256_permute2f128_ps (u[k], u[4 + k], 0x31);
    }
}

// Up to two groups, whose chains of samples overlap.
template <int count> void runGroupsAvx (FollowerGroup* groups, const float* in, int numSamples) noexcept
{
    // count is 1 or 2. Each lane's sample depends on its previous one, so two independent groups
    // let their dependency chains overlap.
    AvxLanes lanes[count];
    for (int g = 0; g < count; ++g)
        lanes[g].load (groups[g]);

    int i = 0;
    // Eight samples are taken per step, and the transpose turns them into eight consecutive floats
    // per lane.
    for (; i + 8 <= numSamples; i += 8)
    {
        __m256 y[count][8];
        for (int s = 0; s < 8; ++s)
        {
            const __m256 x = _mm256_set1_ps (std::fabs (in[i + s]));
            for (int g = 0; g < count; ++g)
                y[g][s] = lanes[g].sample (x);
        }
        for (int g = 0; g < count; ++g)
        {
            transpose8 (y[g]);
            for (int l = 0; l < 8; ++l)
                _mm256_storeu_ps (lanes[g].out[l] + i, y[g][l]);
        }
    }
    for (; i < numSamples; ++i)
    {
        const __m256 x = _mm256_set1_ps (std::fabs (in[i]));
        for (int g = 0; g < count; ++g)
        {
            alignas (32) float v[8];
            _mm256_store_ps (v, lanes[g].sample (x));
            for (int l = 0; l < 8; ++l)
                lanes[g].out[l][i] = v[l];
        }
    }

    for (int g = 0; g < count; ++g)
        lanes[g].store (groups[g]);
    // Clearing the upper halves spares the SSE code that follows any AVX-to-SSE transition cost.
    _mm256_zeroupper();
}

void runGroupsWithAvx (FollowerGroup* groups, int count, const float* in, int numSamples) noexcept
{
    int g = 0;
    // Groups run in pairs; an odd last group runs alone.
    for (; g + 2 <= count; g += 2)
        runGroupsAvx<2> (groups + g, in, numSamples);
    if (g < count)
        runGroupsAvx<1> (groups + g, in, numSamples);
}

#pragma GCC pop_options

void runGroups (FollowerGroup* groups, int count, const float* in, int numSamples) noexcept
{
    // The dispatch is decided at run time, so builds without AVX enabled still use it where the
    // processor has it.
    if (VectorWidth::hasAvx())
    {
        runGroupsWithAvx (groups, count, in, numSamples);
        return;
    }
    for (int g = 0; g < count; ++g)
        runGroupSse (groups[g], in, numSamples);
}

// memcpy reinterprets the bits without breaking aliasing rules. The lanes use rise ^ fall to
// select a coefficient by mask.
float bitsXor (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    const uint32_t z = x ^ y;
    float r;
    std::memcpy (&r, &z, sizeof (r));
    return r;
}
} // namespace

void EnvelopeFollower::processTogether (EnvelopeFollower* const* followers, const float* amounts, int count,
                                        int numSamples) noexcept
{
    // Eight groups of eight lanes hold 64 followers. A 65th forces a run of those first, and
    // filling starts again at group 0.
    constexpr int kMaxGroups = 8;
    FollowerGroup groups[kMaxGroups];
    // The buffer is sized kSubBlockSize, so numSamples must not exceed it. Every empty lane writes
    // into this one buffer.
    alignas (32) float spare[kSubBlockSize]; // the output of lanes without a follower
    int groupCount = 0, lane = kGroupLanes;
    const float* in = nullptr;

    // The run copies level, peaks and phases back to each member and marks it precomputed. It then
    // empties the groups, so the next follower opens a new one.
    auto run = [&]
    {
        runGroups (groups, groupCount, in, numSamples);
        for (int k = 0; k < groupCount; ++k)
            for (int l = 0; l < kGroupLanes; ++l)
                if (auto* f = groups[k].member[l])
                {
                    f->level = groups[k].level[l];
                    for (int j = 0; j < 3; ++j)
                        f->peakHolds[j] = {groups[k].peak[j][l], groups[k].phase[j][l]};
                    f->precomputed = true;
                }
        groupCount = 0;
        lane = kGroupLanes;
    };

    for (int n = 0; n < count; ++n)
    {
        auto* f = followers[n];
        // A follower already run this sub-block, or listed twice, is skipped and keeps its output.
        if (f->precomputed)
            continue;
        // A switched-off follower keeps its constant 0 output for this sub-block, and its owner's
        // call will not redo it.
        if (f->switchOffIfIdle (amounts[n]))
        {
            f->precomputed = true;
            continue;
        }
        // Every follower of one batch reads one input.
        if (in != nullptr && f->input->left != in)
        {
            // A follower on a different input runs alone right away. in is never reset, so the
            // first active follower's input decides the input for the whole call.
            f->process (numSamples, amounts[n]);
            f->precomputed = true;
            continue;
        }
        in = f->input->left;

        // Because lane starts at 8, the first follower, and any follower after a full group, opens
        // a new group. All lanes of that group are zeroed and pointed at spare.
        if (lane == kGroupLanes)
        {
            if (groupCount == kMaxGroups)
                run();
            auto& g = groups[groupCount++];
            for (int l = 0; l < kGroupLanes; ++l)
            {
                g.level[l] = g.rise[l] = g.riseXorFall[l] = g.increment[l] = 0.0f;
                for (int j = 0; j < 3; ++j)
                    g.peak[j][l] = g.phase[j][l] = 0.0f;
                g.out[l] = spare;
                g.member[l] = nullptr;
            }
            lane = 0;
        }

        f->output->active = true;
        // Each member's coefficients come from its own cache, computed exactly as process would
        // compute them.
        const Coefficients k = f->coefficients();
        auto& g = groups[groupCount - 1];
        g.level[lane] = f->level;
        for (int j = 0; j < 3; ++j)
        {
            g.peak[j][lane] = f->peakHolds[j].peak;
            g.phase[j][lane] = f->peakHolds[j].phase;
        }
        g.rise[lane] = k.rise;
        g.riseXorFall[lane] = bitsXor (k.rise, k.fall);
        g.increment[lane] = k.increment;
        g.out[lane] = f->output->data;
        g.member[lane] = f;
        ++lane;
    }
    if (groupCount > 0)
        run();
}

} // namespace tw
