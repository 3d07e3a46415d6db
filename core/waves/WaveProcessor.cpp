#include "core/waves/WaveProcessor.h"

#include "core/processor/AudioProcessorBase.h"
#include "core/node/ParameterLayout.h"

#include <algorithm>
#include <cstring>

namespace tw
{

// ---- display copy ---------------------------------------------------------------------------

void WaveDisplayCopy::publish() noexcept
{
    back = middle.exchange (back | kFreshBit, std::memory_order_acq_rel) & kIndexMask;
}

bool WaveDisplayCopy::read (float* dest) noexcept
{
    const bool fresh = isUpdated();
    if (fresh)
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndexMask;
    std::memcpy (dest, buffers[(size_t)front].data(), sizeof (float) * (size_t)kLength);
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

// ---- wave -----------------------------------------------------------------------------------

Wave::Wave (AudioNode& parentNode, WaveGroup& waveGroup) : AudioNode (&parentNode), group (&waveGroup) {}

Wave::~Wave() = default;

void Wave::clear()
{
    std::fill_n (display.beginWrite(), WaveDisplayCopy::kLength, 0.0f);
    display.publish();
}

void Wave::publishDisplay() noexcept
{
    std::copy_n (group->mipTable.data, WaveDisplayCopy::kLength, display.beginWrite());
    display.publish();
}

bool Wave::update() noexcept
{
    if (!renderPending)
    {
        // Cleared before the points are read: a change that lands during the build sets the
        // flag again and is taken by a later update.
        if (!dirty.exchange (false, std::memory_order_acq_rel))
            return false;
        buildCurve();
        renderPending = true;
        return true;
    }

    if (hasPoints())
    {
        render();
        publishDisplay();
    }
    else
    {
        // The tables keep their old contents; the curve is already marked inactive.
        clear();
    }
    renderPending = false;
    return true;
}

// ---- cubic renderer -------------------------------------------------------------------------

WaveCubic::WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup) : Wave (parentNode, waveGroup) {}

void WaveCubic::buildCurve() noexcept
{
    buildControlList();

    auto& curve = group->curve;
    const int n = controlCount;
    if (n == 0)
    {
        curve.active = false;
        curve.data[0] = 0.0f;
        return;
    }
    curve.active = true;

    if (n <= 3 && controlPositions[0] == controlPositions[n - 1])
    {
        // One position only: a flat curve at the lowest-numbered point's value.
        const float v = controlValues[0];
        for (int i = 0; i < 6; ++i)
        {
            controlPositions[i] = i < 3 ? 0 : kWaveCurveLength;
            controlValues[i] = v;
        }
        controlCount = 6;
    }
    else
    {
        wrapControlList();
    }

    drawSpline();
}

void WaveCubic::buildControlList() noexcept
{
    controlCount = 0;
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        const auto& point = group->points[p];
        const int repeats = point.type.getStep();
        if (repeats <= 0)
            continue;

        const int32_t position = 16 * stepOfValue (point.x.get(), 8192);
        const float value = 2.0f * point.y.get() - 1.0f;

        // Before the first entry with a greater position: equal positions keep point order.
        int at = controlCount;
        while (at > 0 && controlPositions[at - 1] > position)
            --at;
        for (int i = controlCount - 1; i >= at; --i)
        {
            controlPositions[i + repeats] = controlPositions[i];
            controlValues[i + repeats] = controlValues[i];
        }
        for (int i = 0; i < repeats; ++i)
        {
            controlPositions[at + i] = position;
            controlValues[at + i] = value;
        }
        controlCount += repeats;
    }
}

// Extends the list by the three entries before its start and after its end in its repetition
// with period kWaveCurveLength, so the curve closes smoothly across the cycle boundary.
void WaveCubic::wrapControlList() noexcept
{
    const int n = controlCount;
    int32_t positions[kMaxControlPoints];
    float values[kMaxControlPoints];
    std::copy_n (controlPositions, n, positions);
    std::copy_n (controlValues, n, values);

    int out = 0;
    for (int i = -3; i < n + 3; ++i)
    {
        const int period = i < 0 ? -((-i + n - 1) / n) : i / n; // floor (i / n)
        const int source = i - period * n;
        controlPositions[out] = positions[source] + period * kWaveCurveLength;
        controlValues[out] = values[source];
        ++out;
    }
    controlCount = out;
}

// Both coordinates are uniform cubic B-splines of the control list. Each step of t writes at
// most one sample, where the position first reaches it.
void WaveCubic::drawSpline() noexcept
{
    float* const curve = group->curve.data;
    int j = 0;

    for (int k = 0; k + 3 < controlCount; ++k)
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

        for (float t = 0.0f; t <= 1.0f; t += dt)
        {
            const int x = (int)(((a3 * t + a2) * t + a1) * t + a0);
            if (x >= j)
            {
                curve[j] = ((b3 * t + b2) * t + b1) * t + b0;
                if (++j == kWaveCurveLength)
                    return;
            }
        }
    }
}

void WaveCubic::render()
{
    renderMipTable();
    renderUpsampledTable();
}

void WaveCubic::renderMipTable() noexcept
{
    const float* const curve = group->curve.data;
    float* const mip = group->mipTable.data;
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

// The Catmull-Rom spline through each level's samples, taken as cyclic, 32 samples per sample.
void WaveCubic::renderUpsampledTable() noexcept
{
    const float* const mip = group->mipTable.data;
    float* const rendered = group->renderedTable.data;

    for (int level = 0; level < kNumMipLevels; ++level)
    {
        const float* const s = mip + tables->mipOffset[level];
        float* const out = rendered + tables->renderedOffset[level];
        const int n = tables->mipSize[level];

        for (int i = 0; i < n; ++i)
        {
            const double q0 = s[(i + n - 1) % n];
            const double q1 = s[i];
            const double q2 = s[(i + 1) % n];
            const double q3 = s[(i + 2) % n];
            const double c3 = 0.5 * (q3 - q0) + 1.5 * (q1 - q2);
            const double c2 = q0 - 2.5 * q1 + 2.0 * q2 - 0.5 * q3;
            const double c1 = 0.5 * (q2 - q0);
            const double c0 = q1;
            float* const dest = out + kRenderOversampling * i;
            for (int m = 0; m < kRenderOversampling; ++m)
            {
                const double t = (double)m / (double)kRenderOversampling;
                dest[m] = (float)(((c3 * t + c2) * t + c1) * t + c0);
            }
        }
    }
}

// ---- processors -----------------------------------------------------------------------------

WaveProcessor::WaveProcessor (AudioProcessorBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor, owningProcessor, owningProcessor.getDispatcher()),
      processor (owningProcessor), editorState (std::make_shared<WaveEditorState>())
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
    int steps = 0;
    for (int visited = 0; visited < kNumWaves && steps < kMaxRenderStepsPerUpdate; ++visited)
    {
        auto& wave = waves[nextWaveToUpdate];
        nextWaveToUpdate = (nextWaveToUpdate + 1) % kNumWaves;
        if (wave != nullptr && wave->update())
            ++steps;
    }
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
        setWave (w, std::make_unique<WaveCubic> (*this, store->waves[w]));
}

} // namespace tw
