#include "core/waves/WaveProcessor.h"

#include "core/processor/AudioProcessorBase.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ZeroPages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include <immintrin.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tw
{

// ---- display copy ---------------------------------------------------------------------------

void WaveDisplayCopy::FreeDeleter::operator() (float* p) const noexcept
{
    ZeroPages::release (p, kBytes);
}

// Zero pages, resident only once a wave with points is published into them: most of an
// instance's 60 waves are never drawn.
WaveDisplayCopy::WaveDisplayCopy() : buffers (static_cast<float*> (ZeroPages::allocate (kBytes))) {}

void WaveDisplayCopy::publish() noexcept
{
    newestIsZero = false;
    back = middle.exchange (back | kFreshBit, std::memory_order_acq_rel) & kIndexMask;
}

void WaveDisplayCopy::publishZeros() noexcept
{
    if (newestIsZero)
        return;
    std::fill_n (beginWrite(), kLength, 0.0f);
    publish();
    newestIsZero = true;
}

bool WaveDisplayCopy::read (float* dest) noexcept
{
    const bool fresh = isUpdated();
    if (fresh)
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndexMask;
    std::memcpy (dest, buffers.get() + (size_t)front * kLength, sizeof (float) * (size_t)kLength);
    return fresh;
}

// ---- editor state ---------------------------------------------------------------------------

bool WaveEditorState::isDisplayUpdated (int w) const noexcept
{
    if (w < 0 || w >= kNumWaves || displays[w] == nullptr)
        return false;
    return displays[w]->isUpdated();
}

bool WaveEditorState::readDisplay (int w, float* dest) noexcept
{
    if (w < 0 || w >= kNumWaves || displays[w] == nullptr)
        return false;
    return displays[w]->read (dest);
}

void WaveEditorState::clearUndoHistories()
{
    undoResetPending.store (false, std::memory_order_relaxed);
    for (auto& history : undoHistories)
    {
        history.position = -1;
        history.snapshots.clear();
    }
}

void WaveEditorState::applyPendingUndoReset()
{
    if (undoResetPending.exchange (false, std::memory_order_acq_rel))
        clearUndoHistories();
}

// ---- control lists and points ---------------------------------------------------------------

bool WaveControlList::sameAs (const WaveControlList& other) const noexcept
{
    return count == other.count &&
           std::memcmp (positions, other.positions, sizeof (positions[0]) * (size_t)count) == 0 &&
           std::memcmp (values, other.values, sizeof (values[0]) * (size_t)count) == 0;
}

WavePointValues WavePointValues::of (const WaveGroup& group) noexcept
{
    WavePointValues v;
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        v.x[p] = group.points[p].x.get();
        v.y[p] = group.points[p].y.get();
        v.type[p] = group.points[p].type.get();
    }
    return v;
}

namespace
{
// What applying a program value leaves in a record: a finite value limited to 0..1, stepped
// records at the value of their step.
float appliedValue (float value, int numSteps) noexcept
{
    const float v = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    return numSteps > 0 ? valueOfStep (stepOfValue (v, numSteps), numSteps) : v;
}

} // namespace

WavePointValues WavePointValues::of (const ProgramState& program, int wave) noexcept
{
    WavePointValues v;
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        v.x[p] = appliedValue (program.valueAt (wavePointIndex (wave, p, 0)), 8192);
        v.y[p] = appliedValue (program.valueAt (wavePointIndex (wave, p, 1)), 0);
        v.type[p] = appliedValue (program.valueAt (wavePointIndex (wave, p, 2)), 4);
    }
    return v;
}

// ---- memory -------------------------------------------------------------------------------

WaveSegment* WaveSegmentTable::allocate (int count)
{
    auto* table = static_cast<WaveSegment*> (std::aligned_alloc (4096, kBytes * (size_t)count));
    if (table == nullptr)
        throw std::bad_alloc();
    return table;
}

void WaveSegmentTable::release (WaveSegment* table) noexcept
{
    std::free (table);
}

void WaveSegmentTable::returnPages (WaveSegment* table) noexcept
{
#if defined(__linux__)
    // Its contents are never read again before they are written.
    madvise ((void*)table, kBytes, MADV_DONTNEED);
#else
    (void)table;
#endif
}

WaveScratch::WaveScratch()
    : curve (static_cast<float*> (
          std::malloc (sizeof (float) * ((size_t)kWaveCurveLength + kWaveMipTableLength))))
{
    if (curve == nullptr)
        throw std::bad_alloc();
    mip = curve + kWaveCurveLength;
}

WaveScratch::~WaveScratch()
{
    std::free (curve);
}

void WaveRenderJob::start (const WaveControlList& from, float* curveMemory, float* mipMemory,
                           WaveSegment* table) noexcept
{
    list = from;
    phase = Spline;
    segment = 0;
    sample = 0;
    t = 0.0f;
    s = 0.0f;
    inSegment = false;
    cursor = 0;
    endValue = 0.0f;
    curve = curveMemory;
    mip = mipMemory;
    into = table;
}

// ---- wave -----------------------------------------------------------------------------------

Wave::Wave (AudioNode& parentNode, WaveGroup& waveGroup)
    : AudioNode (&parentNode), group (&waveGroup), own (WaveSegmentTable::allocate()), stageTable (nullptr),
      ownsTables (true)
{
    try
    {
        stageTable = WaveSegmentTable::allocate();
    }
    catch (...)
    {
        WaveSegmentTable::release (own);
        throw;
    }
}

Wave::Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stage)
    : AudioNode (&parentNode), group (&waveGroup), own (ownTable), stageTable (stage), ownsTables (false)
{
}

Wave::~Wave()
{
    // The group outlives the renderer: it goes back to the zero table.
    group->shape.segments = zeroWaveSegments();
    if (ownsTables)
    {
        WaveSegmentTable::release (own);
        WaveSegmentTable::release (stageTable);
    }
}

WaveRenderJob Wave::renderAll (const WaveControlList& list, WaveScratch& scratch,
                               WaveSegment* into) const noexcept
{
    WaveRenderJob job;
    job.start (list, scratch.curve, scratch.mip, into);
    int64_t unlimited = std::numeric_limits<int64_t>::max();
    renderSome (job, unlimited);
    return job;
}

void Wave::clear()
{
    display.publishZeros();
}

void Wave::publishDisplay() noexcept
{
    // A segment starts at its mip sample: level 0's starting values are the mip level itself.
    const WaveSegment* const segments = group->shape.segments;
    float* const dest = display.beginWrite();
    for (int i = 0; i < WaveDisplayCopy::kLength; ++i)
        dest[i] = (float)segments[i].c0;
    display.publish();
}

bool Wave::publishPendingDisplay() noexcept
{
    if (!displayPending)
        return false;
    displayPending = false;
    if (group->shape.active)
        publishDisplay();
    else
        clear();
    return true;
}

void Wave::setShape (WaveSegment* table, float endValue) noexcept
{
    group->shape.segments = table;
    group->shape.endValue = endValue;
    group->shape.active = true;
    displayPending = true;
}

bool Wave::takeStage (bool programApplied) noexcept
{
    if (stageState.load (std::memory_order_acquire) != kStageReady)
        return false;
    // Each staged rendering is compared with the applied points once, and again after each change.
    const uint32_t generation = stageGeneration.load (std::memory_order_acquire);
    if (!programApplied && generation == checkedGeneration && !dirty.load (std::memory_order_acquire))
        return false;

    int expected = kStageReady;
    if (!stageState.compare_exchange_strong (expected, kStageTaking, std::memory_order_acq_rel))
        return false;
    checkedGeneration = generation;

    const bool changed = dirty.exchange (false, std::memory_order_acq_rel);
    WaveControlList list;
    buildControlList (WavePointValues::of (*group), list);

    bool taken = false;
    int next = kStageReady;
    const bool sameAsApplied = list.count > 0 && stageList.sameAs (list);
    if (sameAsApplied || programApplied)
    {
        // Right after its program's values, the stage plays even when the same drain moved some of
        // its points on (the host's automation in its first block after a restore): those are
        // rendered next. So what plays does not depend on whether that drain came with a block
        // or earlier, from the idle timer.
        std::swap (own, stageTable);
        setShape (own, stageEndValue);
        liveList = stageList;
        next = kStageSpent;
        taken = true;
        if (!sameAsApplied)
            dirty.store (true, std::memory_order_release);
    }
    else
    {
        // Not the applied points (the rest may still be on their way): the stage waits, and a
        // change read here is left for the renderer.
        if (changed)
            dirty.store (true, std::memory_order_release);
        if (stageList.sameAs (liveList))
            next = kStageSpent; // what plays already
    }
    stageState.store (next, std::memory_order_release);
    return taken;
}

Wave::Change Wave::beginChange (WaveControlList& list) noexcept
{
    if (!dirty.exchange (false, std::memory_order_acq_rel))
        return Change::None;

    buildControlList (WavePointValues::of (*group), list);
    if (list.count == 0)
    {
        // No point: the wave is the constant 0; the tables keep their old contents.
        liveList = list;
        group->shape.active = false;
        group->shape.endValue = 0.0f;
        displayPending = true;
        return Change::Applied;
    }
    if (liveList.sameAs (list) && group->shape.active && group->shape.segments == own)
        return Change::None;
    return Change::Render;
}

void Wave::commit (const WaveRenderJob& job, WaveSegment*& jobTable) noexcept
{
    std::swap (own, jobTable);
    setShape (own, job.endValue);
    liveList = job.list;
}

bool Wave::update (WaveScratch& scratch, WaveSegment*& jobTable) noexcept
{
    bool changed = takeStage();
    WaveControlList list;
    switch (beginChange (list))
    {
    case Change::None:
        publishPendingDisplay();
        return changed;
    case Change::Applied:
        publishPendingDisplay();
        return true;
    case Change::Render:
        break;
    }
    commit (renderAll (list, scratch, jobTable), jobTable);
    publishPendingDisplay();
    return true;
}

void Wave::claimStage (int& from) noexcept
{
    for (;;)
    {
        from = stageState.load (std::memory_order_acquire);
        if (from == kStageFree || from == kStageSpent || from == kStageReady)
        {
            if (stageState.compare_exchange_weak (from, kStageRendering, std::memory_order_acq_rel))
                return;
            continue;
        }
        // Another load is rendering it, or an update is taking it: a moment.
        std::this_thread::yield();
    }
}

void Wave::stage (const WaveControlList& list, WaveScratch& scratch) noexcept
{
    if (list.count == 0)
        return;
    int from = kStageFree;
    claimStage (from);
    stageList = list;
    stageEndValue = renderAll (list, scratch, stageTable).endValue;
    stageGeneration.fetch_add (1, std::memory_order_release);
    stageState.store (kStageReady, std::memory_order_release);
}

void Wave::discardStage() noexcept
{
    int from = kStageFree;
    claimStage (from);
    if (from != kStageFree)
        WaveSegmentTable::returnPages (stageTable);
    stageList.count = 0;
    stageState.store (kStageFree, std::memory_order_release);
}

bool Wave::releaseSpentStage() noexcept
{
    int expected = kStageSpent;
    if (!stageState.compare_exchange_strong (expected, kStageRendering, std::memory_order_acq_rel))
        return false;
    WaveSegmentTable::returnPages (stageTable);
    stageList.count = 0;
    stageState.store (kStageFree, std::memory_order_release);
    return true;
}

// ---- cubic renderer -------------------------------------------------------------------------

WaveCubic::WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup) : Wave (parentNode, waveGroup) {}

WaveCubic::WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stage)
    : Wave (parentNode, waveGroup, ownTable, stage)
{
}

void WaveCubic::buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept
{
    int count = 0;
    int32_t* const positions = list.positions;
    float* const values = list.values;
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        const int repeats = stepOfValue (points.type[p], 4);
        if (repeats <= 0)
            continue;

        const int32_t position = 16 * stepOfValue (points.x[p], 8192);
        const float value = 2.0f * points.y[p] - 1.0f;

        // Before the first entry with a greater position: equal positions keep point order.
        int at = count;
        while (at > 0 && positions[at - 1] > position)
            --at;
        for (int i = count - 1; i >= at; --i)
        {
            positions[i + repeats] = positions[i];
            values[i + repeats] = values[i];
        }
        for (int i = 0; i < repeats; ++i)
        {
            positions[at + i] = position;
            values[at + i] = value;
        }
        count += repeats;
    }

    const int n = count;
    if (n == 0)
    {
        list.count = 0;
        return;
    }

    if (n <= 3 && positions[0] == positions[n - 1])
    {
        // One position only: a flat curve at the lowest-numbered point's value.
        const float v = values[0];
        for (int i = 0; i < 6; ++i)
        {
            positions[i] = i < 3 ? 0 : kWaveCurveLength;
            values[i] = v;
        }
        list.count = 6;
        return;
    }

    // Extended by the three entries before its start and after its end in its repetition with
    // period kWaveCurveLength, so the curve closes smoothly across the cycle boundary.
    int32_t sourcePositions[kMaxControlPoints];
    float sourceValues[kMaxControlPoints];
    std::copy_n (positions, n, sourcePositions);
    std::copy_n (values, n, sourceValues);
    int out = 0;
    for (int i = -3; i < n + 3; ++i)
    {
        const int period = i < 0 ? -((-i + n - 1) / n) : i / n; // floor (i / n)
        const int source = i - period * n;
        positions[out] = sourcePositions[source] + period * kWaveCurveLength;
        values[out] = sourceValues[source];
        ++out;
    }
    list.count = out;
}

bool WaveCubic::renderSome (WaveRenderJob& job, int64_t& budget) const noexcept
{
    while (budget > 0)
    {
        switch (job.phase)
        {
        case WaveRenderJob::Spline:
            if (drawSpline (job, budget))
            {
                job.endValue = job.curve[kWaveCurveLength - 16]; // the sample at X step 8191
                job.phase = WaveRenderJob::Mip;
                job.cursor = 0;
            }
            break;
        case WaveRenderJob::Mip:
            if (renderMip (job, budget))
            {
                job.phase = WaveRenderJob::Segments;
                job.cursor = 0;
            }
            break;
        case WaveRenderJob::Segments:
            if (renderSegments (job, budget))
                job.phase = WaveRenderJob::Finished;
            break;
        case WaveRenderJob::Finished:
            return true;
        }
    }
    return job.phase == WaveRenderJob::Finished;
}

// Both coordinates are uniform cubic B-splines of the control list. Each step of t writes at
// most one sample, where the position first reaches it. A segment may be left between two
// chunks of steps and taken up again where it stood.
bool WaveCubic::drawSpline (WaveRenderJob& job, int64_t& budget) const noexcept
{
    const WaveControlList& list = job.list;
    float* const curve = job.curve;
    int j = job.sample;

    for (; job.segment + 3 < list.count; ++job.segment, job.inSegment = false)
    {
        const int k = job.segment;
        const int32_t p0 = list.positions[k];
        const int32_t p1 = list.positions[k + 1];
        const int32_t p2 = list.positions[k + 2];
        const int32_t p3 = list.positions[k + 3];
        const float y0 = list.values[k];
        const float y1 = list.values[k + 1];
        const float y2 = list.values[k + 2];
        const float y3 = list.values[k + 3];

        if (p3 == p0)
            continue;

        if (p0 == p1 && p1 == p2 && y0 == y1 && y1 == y2)
        {
            // Leaving a sharp point: position and value both move as t^3, so the value is a
            // straight line over the position.
            const float w = (float)(p3 - p0) / 6.0f;
            const float d = (y3 - y0) / 6.0f;
            if (!job.inSegment)
            {
                if (j == 0 && w <= (float)(-p0))
                    continue;
                job.s = 0.0f;
                job.inSegment = true;
            }
            float s = job.s;
            do
            {
                curve[j] = y0 + s * d;
                if (j == kWaveCurveLength - 1)
                {
                    job.sample = kWaveCurveLength;
                    return true;
                }
                ++j;
                s = (float)(j - p0) / w;
                budget -= kLineSampleWork;
            } while (s < 1.0f && budget > 0);
            job.sample = j;
            job.s = s;
            if (s < 1.0f)
                return false; // the budget ran out within the segment
            continue;
        }

        const int32_t m = std::max (std::max (p1 - p0, p2 - p1), p3 - p2);
        const float dt = 1.0f / (float)m;
        const float a3 = (float)(-p0 + 3 * p1 - 3 * p2 + p3) / 6.0f;
        const float a2 = (float)(3 * p0 - 6 * p1 + 3 * p2) / 6.0f;
        const float a1 = (float)(3 * p2 - 3 * p0) / 6.0f;
        const float a0 = (float)(p0 + 4 * p1 + p2) / 6.0f;
        const float b3 = (-y0 + 3.0f * y1 - 3.0f * y2 + y3) / 6.0f;
        const float b2 = (3.0f * y0 - 6.0f * y1 + 3.0f * y2) / 6.0f;
        const float b1 = (3.0f * y2 - 3.0f * y0) / 6.0f;
        const float b0 = (y0 + 4.0f * y1 + y2) / 6.0f;

        if (!job.inSegment)
        {
            job.t = 0.0f;
            job.inSegment = true;
        }

        // t is a chain of additions, but a step's position and value depend on its t alone: the
        // steps are taken a chunk at a time, their positions and values computed four to an SSE
        // vector (each lane the step's own single-precision arithmetic), then the samples in order.
        constexpr int kChunk = 256;
        alignas (16) float ts[kChunk];
        alignas (16) int32_t xs[kChunk];
        alignas (16) float ys[kChunk];
        const __m128 va3 = _mm_set1_ps (a3), va2 = _mm_set1_ps (a2), va1 = _mm_set1_ps (a1),
                     va0 = _mm_set1_ps (a0);
        const __m128 vb3 = _mm_set1_ps (b3), vb2 = _mm_set1_ps (b2), vb1 = _mm_set1_ps (b1),
                     vb0 = _mm_set1_ps (b0);
        float t = job.t;
        while (t <= 1.0f)
        {
            if (budget <= 0)
            {
                job.t = t;
                job.sample = j;
                return false;
            }
            int count = 0;
            for (; count < kChunk && t <= 1.0f; t += dt)
                ts[count++] = t;
            for (int n = count; n < kChunk && (n & 3) != 0; ++n)
                ts[n] = 0.0f;
            for (int n = 0; n < count; n += 4)
            {
                const __m128 tk = _mm_load_ps (ts + n);
                const __m128 x = _mm_add_ps (
                    _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (va3, tk), va2), tk), va1),
                                tk),
                    va0);
                const __m128 y = _mm_add_ps (
                    _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (vb3, tk), vb2), tk), vb1),
                                tk),
                    vb0);
                _mm_store_si128 ((__m128i*)(xs + n), _mm_cvttps_epi32 (x));
                _mm_store_ps (ys + n, y);
            }
            budget -= kSplineStepWork * count;
            for (int n = 0; n < count; ++n)
            {
                if (xs[n] >= j)
                {
                    curve[j] = ys[n];
                    if (++j == kWaveCurveLength)
                    {
                        job.sample = j;
                        return true;
                    }
                }
            }
        }
        job.sample = j;
    }
    // The list ran out before the curve's end: the rest keeps what the memory held.
    job.sample = j;
    return true;
}

// Level 0: each sample the mean of 16 curve samples, summed in order; eight samples at a time, each
// its own chain of additions. Then each level from the one above by halving, in one piece.
bool WaveCubic::renderMip (WaveRenderJob& job, int64_t& budget) const noexcept
{
    constexpr int kSamplesPerStep = kWaveCurveLength / kMipLevel0Length;
    constexpr int kTogether = 8;
    const float* const curve = job.curve;
    float* const mip = job.mip;

    int i = job.cursor;
    while (i < kMipLevel0Length)
    {
        if (budget <= 0)
        {
            job.cursor = i;
            return false;
        }
        const int end = std::min (i + 256, kMipLevel0Length);
        for (; i < end; i += kTogether)
        {
            float sum[kTogether] = {};
            for (int k = 0; k < kSamplesPerStep; ++k)
                for (int n = 0; n < kTogether; ++n)
                    sum[n] += curve[kSamplesPerStep * (i + n) + k];
            for (int n = 0; n < kTogether; ++n)
                mip[i + n] = sum[n] * 0.0625f;
        }
        budget -= kMipSampleWork * 256;
    }
    job.cursor = i;

    for (int level = 1; level < kNumMipLevels; ++level)
    {
        const float* const above = mip + tables->mipOffset[level - 1];
        float* const out = mip + tables->mipOffset[level];
        for (int j = 0; j < tables->mipSize[level]; ++j)
            out[j] = (above[2 * j] + above[2 * j + 1]) * 0.5f;
    }
    budget -= kMipSampleWork * 64;
    return true;
}

// For each sample i of each level, taken as cyclic, the Catmull-Rom segment from s[i] to s[i + 1]:
// the coefficients that the 32 upsampled values between them are evaluated from.
bool WaveCubic::renderSegments (WaveRenderJob& job, int64_t& budget) const noexcept
{
    const float* const mip = job.mip;
    WaveSegment* const into = job.into;
    int e = job.cursor;
    while (e < kWaveMipTableLength)
    {
        if (budget <= 0)
        {
            job.cursor = e;
            return false;
        }
        int level = 0;
        while (level + 1 < kNumMipLevels && e >= tables->mipOffset[level + 1])
            ++level;
        const int offset = tables->mipOffset[level];
        const int n = tables->mipSize[level];
        const float* const s = mip + offset;
        const int end = std::min (offset + n, e + 512);
        for (; e < end; ++e)
        {
            const int i = e - offset;
            const double q0 = s[i == 0 ? n - 1 : i - 1];
            const double q1 = s[i];
            const double q2 = s[i + 1 < n ? i + 1 : i + 1 - n];
            const double q3 = s[i + 2 < n ? i + 2 : i + 2 - n];
            WaveSegment& segment = into[e];
            segment.c3 = 0.5 * (q3 - q0) + 1.5 * (q1 - q2);
            segment.c2 = q0 - 2.5 * q1 + 2.0 * q2 - 0.5 * q3;
            segment.c1 = 0.5 * (q2 - q0);
            segment.c0 = q1;
        }
        budget -= kSegmentWork * 512;
    }
    job.cursor = e;
    return true;
}

// ---- processors -----------------------------------------------------------------------------

WaveProcessor::WaveProcessor (AudioProcessorBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor, owningProcessor, owningProcessor.getDispatcher()),
      processor (owningProcessor), tableMemory (WaveSegmentTable::allocate (2 * kNumWaves + 1)),
      jobTable (tableAt (2 * kNumWaves)), editorState (std::make_shared<WaveEditorState>())
{
    subscribe (EventId::ProgramLoaded);
}

WaveProcessor::~WaveProcessor()
{
    // The undo histories go with the state, once no pending reset holds it any more; then the
    // renderers from the last to the first.
    for (auto& display : editorState->displays)
        display = nullptr;
    editorState.reset();
    for (int w = kNumWaves; --w >= 0;)
        waves[w].reset();
}

void WaveProcessor::setWave (int w, std::unique_ptr<Wave> wave)
{
    if (w < 0 || w >= kNumWaves)
        return;
    if (w == jobWave)
        jobWave = -1;
    store->waves[w].shape.active = true;
    waves[w] = std::move (wave);
    editorState->displays[w] = waves[w] != nullptr ? &waves[w]->display : nullptr;
}

void WaveProcessor::handleEvent (const Event& event)
{
    if (event.id != EventId::ProgramLoaded)
        return;

    // The histories belong to the editor on the message thread. A program applied from a host
    // thread only asks for the reset; the message thread carries it out, through a weak
    // reference so that a processor destroyed meanwhile is never reached.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        editorState->clearUndoHistories();
        return;
    }

    editorState->requestUndoReset();
    std::weak_ptr<WaveEditorState> weakState = editorState;
    juce::MessageManager::callAsync (
        [weakState]
        {
            if (auto state = weakState.lock())
                state->applyPendingUndoReset();
        });
}

void WaveProcessor::updateBlock (juce::AudioBuffer<float>& buffer)
{
    updateWaves (kWorkPerSample * std::max (buffer.getNumSamples(), 1));
}

void WaveProcessor::idleUpdate()
{
    updateWaves (kWorkPerSample * kIdleSamples);
}

bool WaveProcessor::isRendering() const noexcept
{
    if (jobWave >= 0)
        return true;
    for (const auto& wave : waves)
        if (wave != nullptr && wave->isDirty())
            return true;
    return false;
}

void WaveProcessor::updateWaves (int64_t budget) noexcept
{
    // A program's waves play from the block that applies its points.
    const bool programApplied = stagesDue.exchange (false, std::memory_order_acq_rel);
    for (int w = 0; w < kNumWaves; ++w)
    {
        if (waves[w] != nullptr && waves[w]->takeStage (programApplied))
        {
            displaysDue = true;
            if (w == jobWave)
                jobWave = -1; // the stage holds the points the job was behind
        }
    }
    // After a program the search starts from the first wave, wherever an idle pass that saw part
    // of its values left it.
    if (programApplied)
        nextWave = 0;

    settleChangesWithoutRendering();

    // Changed waves one at a time, in turn from where the last search stopped, so a wave that
    // keeps changing cannot keep the others waiting; its newest points are read when its next
    // turn comes, and the changes between are never rendered.
    int visited = 0;
    while (budget > 0)
    {
        if (jobWave < 0)
        {
            int found = -1;
            for (; visited < kNumWaves && found < 0; ++visited)
            {
                const int w = nextWave;
                nextWave = (nextWave + 1) % kNumWaves;
                if (waves[w] != nullptr && waves[w]->isDirty())
                    found = w;
            }
            if (found < 0)
                break;
            budget -= kListWork;
            switch (waves[found]->beginChange (job.list))
            {
            case Wave::Change::None:
                break;
            case Wave::Change::Applied:
                displaysDue = true;
                break;
            case Wave::Change::Render:
                job.start (job.list, scratch.curve, scratch.mip, jobTable);
                jobWave = found;
                break;
            }
            continue;
        }
        if (waves[jobWave]->renderSome (job, budget))
        {
            waves[jobWave]->commit (job, jobTable);
            jobWave = -1;
            displaysDue = true;
        }
    }

    // The display copies are for the editor only: a few per pass, the waves in turn, so a load
    // that changes all 60 spreads their copying over a few blocks.
    if (!displaysDue)
        return;
    int published = 0;
    int looked = 0;
    for (; looked < kNumWaves && published < kDisplaysPerUpdate; ++looked)
    {
        auto& wave = waves[nextDisplay];
        nextDisplay = (nextDisplay + 1) % kNumWaves;
        if (wave != nullptr && wave->publishPendingDisplay())
            ++published;
    }
    // A whole round with room to spare published every copy that was due.
    displaysDue = published == kDisplaysPerUpdate;
}

void WaveProcessor::settleChangesWithoutRendering() noexcept
{
    // A change that needs no rendering (a wave left without points, points that give the list
    // already playing) takes effect in the update that finds it, outside the budget. Otherwise the
    // block that would have done it spends budget that an idle pass before it did not, and a
    // rendering that follows ends in another block: the sound would depend on the clock.
    WaveControlList list;
    for (int w = 0; w < kNumWaves; ++w)
    {
        Wave* wave = waves[w].get();
        if (wave == nullptr || !wave->isDirty())
            continue;
        switch (wave->beginChange (list))
        {
        case Wave::Change::None:
            if (w == jobWave)
                jobWave = -1; // its tables already are its points: the job renders what has passed
            break;
        case Wave::Change::Applied:
            displaysDue = true;
            if (w == jobWave)
                jobWave = -1;
            break;
        case Wave::Change::Render:
            wave->markDirty(); // rendered in its turn, within the budget
            break;
        }
    }
}

void WaveProcessor::programLoading (const ProgramState& program, bool valuesApplied)
{
    // Its stages wait for its own values: an earlier program's application says nothing of them.
    // The start program's values were applied at construction, whose mark the first update takes.
    if (!valuesApplied)
        stagesDue.store (false, std::memory_order_release);
    std::unique_ptr<WaveScratch> loadScratch;
    for (int w = 0; w < kNumWaves; ++w)
    {
        if (auto* wave = waves[w].get())
        {
            WaveControlList list;
            wave->buildControlList (WavePointValues::of (program, w), list);
            // A wave the program leaves empty needs no tables: an earlier stage goes.
            if (list.count > 0)
            {
                if (loadScratch == nullptr)
                    loadScratch = std::make_unique<WaveScratch>();
                wave->stage (list, *loadScratch);
            }
            else
            {
                wave->discardStage();
            }
        }
    }
}

void WaveProcessor::idleTick()
{
    for (auto& wave : waves)
        if (wave != nullptr)
            wave->releaseSpentStage();
}

// The first halves of all waves (points 1..20) wave by wave, then the second halves, each point
// as X, Y and Type.
void WaveProcessor::registerParameters()
{
    static const char* const coordinateNames[3] = {" X", " Y", " Type"};
    for (int half = 0; half < 2; ++half)
    {
        for (int w = 0; w < kNumWaves; ++w)
        {
            for (int p = 20 * half; p < 20 * half + 20; ++p)
            {
                auto& point = store->waves[w].points[p];
                ParameterRecord* coordinates[3] = {&point.x, &point.y, &point.type};
                const juce::String prefix = "Wave" + juce::String (w + 1) + "." + juce::String (p + 1);
                for (int c = 0; c < 3; ++c)
                {
                    coordinates[c]->waveIndex = w;
                    processor.registerRecord (*coordinates[c], prefix + coordinateNames[c],
                                              ParameterKind::WavePoint);
                }
            }
        }
    }
    editorState->firstPointIndex = store->waves[0].points[0].x.index;
}

void WaveProcessor::parameterChanged (int parameterIndex)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    const auto* record = processor.getParameterRecord (parameterIndex);
    if (record == nullptr || record->kind != ParameterKind::WavePoint)
        return;
    if (auto* wave = getWave (record->waveIndex))
        wave->markDirty();
}

WaveEditorState* WaveProcessor::getWavePoints()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        editorState->applyPendingUndoReset();
    return editorState.get();
}

WaveCubicProcessor::WaveCubicProcessor (AudioProcessorBase& owningProcessor, int firstWave, int numWaves)
    : WaveProcessor (owningProcessor)
{
    const int end = std::min (firstWave + numWaves, kNumWaves);
    for (int w = std::max (firstWave, 0); w < end; ++w)
        setWave (w,
                 std::make_unique<WaveCubic> (*this, store->waves[w], tableAt (2 * w), tableAt (2 * w + 1)));
}

} // namespace tw
