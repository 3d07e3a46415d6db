#include "core/waves/WaveProcessor.h"

#include "nodes/ParameterLayout.h"
#include "core/processor/AudioProcessorBase.h"
#include "dsp/VectorWidth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
    std::free (p);
}

WaveDisplayCopy::WaveDisplayCopy()
    : buffers (static_cast<float*> (std::malloc (3 * sizeof (float) * (size_t)kLength)))
{
    if (buffers == nullptr)
        throw std::bad_alloc();
    // Written here, so that the updating thread never takes a page fault on a first copy.
    std::fill_n (buffers.get(), 3 * kLength, 0.0f);
}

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

#if defined(__linux__)
// Gives the pages lying wholly within [data, data + count) back to the system; they read as zero
// afterwards, as they did before they were first written.
void releasePages (float* data, size_t count) noexcept
{
    static const auto pageSize = (uintptr_t)sysconf (_SC_PAGESIZE);
    const auto begin = ((uintptr_t)data + pageSize - 1) & ~(pageSize - 1);
    const auto end = ((uintptr_t)(data + count)) & ~(pageSize - 1);
    if (end > begin)
        madvise ((void*)begin, end - begin, MADV_DONTNEED);
}
#else
void releasePages (float*, size_t) noexcept {}
#endif

constexpr size_t kFloatsPerWave = (size_t)kWaveCurveLength + kWaveMipTableLength + kWaveRenderedTableLength;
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

// ---- wave -----------------------------------------------------------------------------------

Wave::Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveTableBuffers stage,
            WaveControlList* stageListPlace)
    : AudioNode (&parentNode), group (&waveGroup), stageList (stageListPlace), stageBuffers (stage),
      homeCurve (waveGroup.curve.data), hasStage (stage.curve != nullptr)
{
    if (hasStage && stageList == nullptr)
    {
        ownStageList = std::make_unique<WaveControlList>();
        stageList = ownStageList.get();
    }
}

Wave::~Wave()
{
    // The group outlives the stage memory: its tables go back to the store's own.
    if (group->curve.data != homeCurve)
        swapInStage();
}

WaveTableBuffers Wave::liveBuffers() const noexcept
{
    return {group->curve.data, group->mipTable.data, group->renderedTable.data};
}

void Wave::render()
{
    if (liveList.count > 0)
        renderTables (liveList, liveBuffers());
}

void Wave::clear()
{
    display.publishZeros();
}

void Wave::publishDisplay() noexcept
{
    std::copy_n (group->mipTable.data, WaveDisplayCopy::kLength, display.beginWrite());
    display.publish();
}

void Wave::swapInStage() noexcept
{
    const WaveTableBuffers live = liveBuffers();
    group->curve.data = stageBuffers.curve;
    group->mipTable.data = stageBuffers.mip;
    group->renderedTable.data = stageBuffers.rendered;
    stageBuffers = live;
}

bool Wave::publishPendingDisplay() noexcept
{
    if (!displayPending)
        return false;
    displayPending = false;
    if (group->curve.active)
        publishDisplay();
    else
        clear();
    return true;
}

bool Wave::update (bool publishNow) noexcept
{
    const bool changed = updateTables();
    if (publishNow)
        publishPendingDisplay();
    return changed;
}

bool Wave::updateTables() noexcept
{
    // A staged rendering is taken when the applied points are the ones it was rendered from,
    // and dropped when the tables already are; otherwise it waits for points still on their way.
    const bool staged = stageState.load (std::memory_order_acquire) == kStageReady;
    if (!staged && !dirty.load (std::memory_order_acquire))
        return false; // the common case, without a read-modify-write
    const bool changed = dirty.exchange (false, std::memory_order_acq_rel);
    if (!changed && !staged)
        return false;

    WaveControlList list;
    if (changed)
        buildControlList (WavePointValues::of (*group), list);
    else
        list = liveList;

    bool done = false;
    if (staged)
    {
        int expected = kStageReady;
        if (stageState.compare_exchange_strong (expected, kStageTaking, std::memory_order_acq_rel))
        {
            int next = kStageReady;
            if (list.count > 0 && stageList->sameAs (list))
            {
                if (!liveList.sameAs (list) || !group->curve.active)
                {
                    swapInStage();
                    liveList = list;
                    group->curve.active = true;
                    displayPending = true;
                }
                next = kStageSpent;
                done = true;
            }
            else if (stageList->sameAs (liveList))
            {
                next = kStageSpent;
            }
            stageState.store (next, std::memory_order_release);
        }
    }

    if (!changed || done)
        return changed;

    if (list.count == 0)
    {
        // No point: the wave is the constant 0; the tables keep their old contents.
        liveList = list;
        group->curve.active = false;
        group->curve.data[0] = 0.0f;
        displayPending = true;
        return true;
    }

    if (!(liveList.sameAs (list) && group->curve.active))
    {
        liveList = list;
        group->curve.active = true;
        renderTables (list, liveBuffers());
        displayPending = true;
    }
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

void Wave::stage (const WaveControlList& list) noexcept
{
    if (!hasStage || list.count == 0)
        return;
    int from = kStageFree;
    claimStage (from);
    *stageList = list;
    renderTables (list, stageBuffers);
    stageState.store (kStageReady, std::memory_order_release);
}

void Wave::discardStage() noexcept
{
    if (!hasStage)
        return;
    int from = kStageFree;
    claimStage (from);
    if (from != kStageFree)
        releasePages (stageBuffers.curve, kFloatsPerWave);
    stageState.store (kStageFree, std::memory_order_release);
}

bool Wave::releaseSpentStage() noexcept
{
    int expected = kStageSpent;
    if (!stageState.compare_exchange_strong (expected, kStageRendering, std::memory_order_acq_rel))
        return false;
    // The three tables of a stage always come from one wave's block of memory, curve first.
    releasePages (stageBuffers.curve, kFloatsPerWave);
    stageState.store (kStageFree, std::memory_order_release);
    return true;
}

// ---- cubic renderer -------------------------------------------------------------------------

WaveCubic::WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveTableBuffers stage,
                      WaveControlList* stageListPlace)
    : Wave (parentNode, waveGroup, stage, stageListPlace)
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

void WaveCubic::renderTables (const WaveControlList& list, const WaveTableBuffers& into) const noexcept
{
    drawSpline (list, into.curve);
    renderMipTable (into.curve, into.mip);
    renderUpsampledTable (into.mip, into.rendered);
}

// Both coordinates are uniform cubic B-splines of the control list. Each step of t writes at
// most one sample, where the position first reaches it.
void WaveCubic::drawSpline (const WaveControlList& list, float* const curve) const noexcept
{
    const int32_t* const controlPositions = list.positions;
    const float* const controlValues = list.values;
    int j = 0;

    for (int k = 0; k + 3 < list.count; ++k)
    {
        const int32_t p0 = controlPositions[k];
        const int32_t p1 = controlPositions[k + 1];
        const int32_t p2 = controlPositions[k + 2];
        const int32_t p3 = controlPositions[k + 3];
        const float y0 = controlValues[k];
        const float y1 = controlValues[k + 1];
        const float y2 = controlValues[k + 2];
        const float y3 = controlValues[k + 3];

        if (p3 == p0)
            continue;

        if (p0 == p1 && p1 == p2 && y0 == y1 && y1 == y2)
        {
            // Leaving a sharp point: position and value both move as t^3, so the value is a
            // straight line over the position.
            const float w = (float)(p3 - p0) / 6.0f;
            const float d = (y3 - y0) / 6.0f;
            if (j == 0 && w <= (float)(-p0))
                continue;
            float s = 0.0f;
            do
            {
                curve[j] = y0 + s * d;
                if (j == kWaveCurveLength - 1)
                    return;
                ++j;
                s = (float)(j - p0) / w;
            } while (s < 1.0f);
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
        float t = 0.0f;
        while (t <= 1.0f)
        {
            int count = 0;
            for (; count < kChunk && t <= 1.0f; t += dt)
                ts[count++] = t;
            for (int k = count; k < kChunk && (k & 3) != 0; ++k)
                ts[k] = 0.0f;
            for (int k = 0; k < count; k += 4)
            {
                const __m128 tk = _mm_load_ps (ts + k);
                const __m128 x = _mm_add_ps (
                    _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (va3, tk), va2), tk), va1),
                                tk),
                    va0);
                const __m128 y = _mm_add_ps (
                    _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (vb3, tk), vb2), tk), vb1),
                                tk),
                    vb0);
                _mm_store_si128 ((__m128i*)(xs + k), _mm_cvttps_epi32 (x));
                _mm_store_ps (ys + k, y);
            }
            for (int k = 0; k < count; ++k)
            {
                if (xs[k] >= j)
                {
                    curve[j] = ys[k];
                    if (++j == kWaveCurveLength)
                        return;
                }
            }
        }
    }
}

void WaveCubic::renderMipTable (const float* const curve, float* const mip) const noexcept
{
    constexpr int kSamplesPerStep = kWaveCurveLength / kMipLevel0Length;

    for (int i = 0; i < kMipLevel0Length; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < kSamplesPerStep; ++k)
            sum += curve[kSamplesPerStep * i + k];
        mip[i] = sum * 0.0625f;
    }

    for (int level = 1; level < kNumMipLevels; ++level)
    {
        const float* const above = mip + tables->mipOffset[level - 1];
        float* const out = mip + tables->mipOffset[level];
        for (int j = 0; j < tables->mipSize[level]; ++j)
            out[j] = (above[2 * j] + above[2 * j + 1]) * 0.5f;
    }
}

namespace
{
// The Catmull-Rom coefficients of the segment from s[i] to s[i + 1] of a cyclic level of n samples.
struct CatmullRom
{
    double c0, c1, c2, c3;

    CatmullRom (const float* s, int i, int n) noexcept
    {
        const double q0 = s[i == 0 ? n - 1 : i - 1];
        const double q1 = s[i];
        const double q2 = s[i + 1 < n ? i + 1 : i + 1 - n];
        const double q3 = s[i + 2 < n ? i + 2 : i + 2 - n];
        c3 = 0.5 * (q3 - q0) + 1.5 * (q1 - q2);
        c2 = q0 - 2.5 * q1 + 2.0 * q2 - 0.5 * q3;
        c1 = 0.5 * (q2 - q0);
        c0 = q1;
    }
};

void upsampleLevel (const float* s, int n, float* out) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const CatmullRom k (s, i, n);
        float* const dest = out + kRenderOversampling * i;
        for (int m = 0; m < kRenderOversampling; ++m)
        {
            const double t = (double)m / (double)kRenderOversampling;
            dest[m] = (float)(((k.c3 * t + k.c2) * t + k.c1) * t + k.c0);
        }
    }
}

#pragma GCC push_options
#pragma GCC target("avx")

// The same with four of the 32 points in the lanes of one AVX vector, each lane the same
// double-precision operations in the same order.
void upsampleLevelAvx (const float* s, int n, float* out) noexcept
{
    __m256d t[kRenderOversampling / 4];
    for (int b = 0; b < kRenderOversampling / 4; ++b)
        t[b] = _mm256_setr_pd ((double)(4 * b) / (double)kRenderOversampling,
                               (double)(4 * b + 1) / (double)kRenderOversampling,
                               (double)(4 * b + 2) / (double)kRenderOversampling,
                               (double)(4 * b + 3) / (double)kRenderOversampling);
    for (int i = 0; i < n; ++i)
    {
        const CatmullRom k (s, i, n);
        const __m256d c0 = _mm256_set1_pd (k.c0), c1 = _mm256_set1_pd (k.c1), c2 = _mm256_set1_pd (k.c2),
                      c3 = _mm256_set1_pd (k.c3);
        float* const dest = out + kRenderOversampling * i;
        for (int b = 0; b < kRenderOversampling / 4; ++b)
        {
            const __m256d v = _mm256_add_pd (
                _mm256_mul_pd (
                    _mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (c3, t[b]), c2), t[b]), c1),
                    t[b]),
                c0);
            _mm_storeu_ps (dest + 4 * b, _mm256_cvtpd_ps (v));
        }
    }
    _mm256_zeroupper();
}

#pragma GCC pop_options
} // namespace

// The Catmull-Rom spline through each level's samples, taken as cyclic, 32 samples per sample.
void WaveCubic::renderUpsampledTable (const float* const mip, float* const rendered) const noexcept
{
    const bool avx = VectorWidth::hasAvx();
    for (int level = 0; level < kNumMipLevels; ++level)
    {
        const float* const s = mip + tables->mipOffset[level];
        float* const out = rendered + tables->renderedOffset[level];
        const int n = tables->mipSize[level];
        if (avx)
            upsampleLevelAvx (s, n, out);
        else
            upsampleLevel (s, n, out);
    }
}

// ---- processors -----------------------------------------------------------------------------

void WaveProcessor::FreeDeleter::operator() (void* p) const noexcept
{
    std::free (p);
}

WaveProcessor::WaveProcessor (AudioProcessorBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor, owningProcessor, owningProcessor.getDispatcher()),
      processor (owningProcessor),
      stageMemory (static_cast<float*> (std::calloc ((size_t)kNumWaves * kFloatsPerWave, sizeof (float)))),
      stageLists (static_cast<WaveControlList*> (std::calloc ((size_t)kNumWaves, sizeof (WaveControlList)))),
      editorState (std::make_shared<WaveEditorState>())
{
    if (stageMemory == nullptr || stageLists == nullptr)
        throw std::bad_alloc();
    subscribe (EventId::ProgramLoaded);
}

WaveTableBuffers WaveProcessor::stageBuffersOf (int w) const noexcept
{
    float* const curve = stageMemory.get() + (size_t)w * kFloatsPerWave;
    return {curve, curve + kWaveCurveLength, curve + kWaveCurveLength + kWaveMipTableLength};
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
    auto& waveGroup = store->waves[w];
    waveGroup.curve.active = true;
    waveGroup.mipTable.active = true;
    waveGroup.renderedTable.active = true;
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

void WaveProcessor::updateBlock (juce::AudioBuffer<float>&)
{
    updateWaves();
}

void WaveProcessor::updateWaves() noexcept
{
    for (auto& wave : waves)
        if (wave != nullptr && wave->update (false))
            displaysDue = true;

    // The display copies are for the editor only: a few per pass, the waves in turn, so a load
    // that changes all 60 spreads their copying over a few blocks.
    if (!displaysDue)
        return;
    int published = 0;
    int visited = 0;
    for (; visited < kNumWaves && published < kDisplaysPerUpdate; ++visited)
    {
        auto& wave = waves[nextDisplay];
        nextDisplay = (nextDisplay + 1) % kNumWaves;
        if (wave != nullptr && wave->publishPendingDisplay())
            ++published;
    }
    // A whole round with room to spare published every copy that was due.
    displaysDue = published == kDisplaysPerUpdate;
}

void WaveProcessor::programLoading (const ProgramState& program)
{
    for (int w = 0; w < kNumWaves; ++w)
    {
        if (auto* wave = waves[w].get())
        {
            WaveControlList list;
            wave->buildControlList (WavePointValues::of (program, w), list);
            // A wave the program leaves empty needs no tables: an earlier stage goes.
            if (list.count > 0)
                wave->stage (list);
            else
                wave->discardStage();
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
                 std::make_unique<WaveCubic> (*this, store->waves[w], stageBuffersOf (w), stageListOf (w)));
}

} // namespace tw
