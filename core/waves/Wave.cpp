#include "core/waves/Wave.h"

#include "nodes/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include <juce_core/juce_core.h>

namespace tw
{

// ---- points -------------------------------------------------------------------------------------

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
        WaveSegmentTable::release (ownTable());
        throw;
    }
}

Wave::Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stage,
            float* displayMemory)
    : AudioNode (&parentNode), group (&waveGroup), display (displayMemory), own (ownTable),
      stageTable (stage), ownsTables (false)
{
}

Wave::~Wave()
{
    // The group outlives the renderer: it goes back to the zero table.
    group->shape.segments = zeroWaveSegments();
    if (ownsTables)
    {
        WaveSegmentTable::release (ownTable());
        WaveSegmentTable::release (stageTable);
    }
}

void Wave::renderAll (const WaveControlList& list, WaveScratch& scratch, WaveSegment* into,
                      WaveRenderJob& job) const noexcept
{
    job.start (list, scratch.curve, scratch.mip, into);
    int64_t unlimited = std::numeric_limits<int64_t>::max();
    renderSome (job, unlimited);
}

WaveRenderJob Wave::renderAll (const WaveControlList& list, WaveScratch& scratch,
                               WaveSegment* into) const noexcept
{
    WaveRenderJob job;
    renderAll (list, scratch, into, job);
    return job;
}

WaveRenderedShape Wave::renderedShape() const noexcept
{
    WaveRenderedShape shape;
    if (liveList.count > 0 && playsOwnTable())
    {
        shape.list = &liveList;
        shape.starts = liveStarts;
        shape.table = ownTable();
        shape.endValue = group->shape.endValue;
    }
    return shape;
}

void Wave::makeResident() noexcept
{
    // The pages first, then the mark: an updating thread that sees the mark finds them resident. A
    // table exchanged meanwhile is a stage's rendering, a played table or a reserve's, resident
    // either way.
    tableResidency.makeResident ([this] { WaveSegmentTable::makeResident (ownTable()); });
    displayResidency.makeResident ([this] { display.makeResident(); });
}

bool Wave::returnPages() noexcept
{
    // Nothing reads the own table from now on: a wave still playing it (its points are on their
    // way out) plays nothing until the next update settles it against its points.
    if (playsOwnTable())
    {
        group->shape.active = false;
        group->shape.endValue = 0.0f;
        liveList.count = 0;
        markDirty();
    }
    renderedChanges.store (kNoRendering, std::memory_order_release);
    tableResidency.returnPages ([this] { WaveSegmentTable::returnPages (ownTable()); },
                                [this] { WaveSegmentTable::makeResident (ownTable()); });
    return returnDisplayPages();
}

bool Wave::returnDisplayPages() noexcept
{
    // Never while the editor reads the copy: it would read a copy half given back.
    if (!display.beginReturn())
        return false;
    displayResidency.returnPages ([this] { display.returnPages(); }, [this] { display.makeResident(); });
    display.endReturn();
    return true;
}

bool Wave::takeResidentTable (WaveSegment*& table) noexcept
{
    if (table == nullptr || playsOwnTable() || tableResidency.isResident())
        return false;
    // Nothing reads the own table (the wave plays no table of its own) and a rendering that starts
    // now writes all of the new one.
    table = own.exchange (table, std::memory_order_relaxed);
    tableResidency.markResident();
    return true;
}

bool Wave::playsRenderingOf (const WaveControlList& list) const noexcept
{
    // The count first: points read after it are at least as new as it says (see markDirty).
    const uint64_t count = changes.load (std::memory_order_acquire);
    if (renderedChanges.load (std::memory_order_acquire) != count)
        return false;
    WaveControlList applied;
    readList (applied);
    return changes.load (std::memory_order_acquire) == count && applied.sameAs (list);
}

bool Wave::isInUse() const noexcept
{
    for (const auto& point : group->points)
        if (point.type.getStep() > 0)
            return true;
    return hasStagedRendering();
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

bool Wave::publishPendingDisplay (bool onlyIfResident) noexcept
{
    if (!displayPending || (onlyIfResident && !displayResidency.isResident()))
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
    const uint64_t count = changes.load (std::memory_order_acquire);
    WaveControlList list;
    readList (list);

    bool taken = false;
    int next = kStageReady;
    const bool sameAsApplied = list.count > 0 && stageList.sameAs (list);
    if (sameAsApplied || programApplied)
    {
        // Right after its program's values, the stage plays even when the same drain moved some of
        // its points on (the host's automation in its first block after a restore): those are
        // rendered next, from the stage's rendering. So what plays does not depend on whether that
        // drain came with a block or earlier, from the idle timer.
        // The stage's table is all written, and its load made the display copy resident.
        WaveSegment* const staged = stageTable;
        stageTable = own.exchange (staged, std::memory_order_relaxed);
        setShape (staged, stageEndValue);
        tableResidency.markResident();
        liveList = stageList;
        std::copy_n (stageStarts, kMaxControlPoints, liveStarts);
        next = kStageSpent;
        taken = true;
        if (sameAsApplied)
            tablesAreRenderingOf (count);
        else
            markDirty();
    }
    else
    {
        // Not the applied points (the rest may still be on their way): the stage waits, and a
        // change read here is left for the renderer.
        if (changed)
            markDirty();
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

    readListToRender (list);
    if (list.count == 0)
    {
        // No point: the wave is the constant 0; the tables keep their old contents.
        liveList = list;
        group->shape.active = false;
        group->shape.endValue = 0.0f;
        displayPending = true;
        tablesAreRenderingOf (listChanges);
        return Change::Applied;
    }
    if (liveList.sameAs (list) && playsOwnTable())
    {
        tablesAreRenderingOf (listChanges);
        return Change::None;
    }
    return Change::Render;
}

void Wave::commit (const WaveRenderJob& job, WaveSegment*& jobTable) noexcept
{
    if (job.into != ownTable())
        jobTable = own.exchange (jobTable, std::memory_order_relaxed);
    setShape (ownTable(), job.endValue);
    liveList = job.list;
    std::copy_n (job.starts, kMaxControlPoints, liveStarts);
    tablesAreRenderingOf (listChanges);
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
    WaveRenderJob job;
    renderAll (list, scratch, renderTarget (jobTable), job);
    commit (job, jobTable);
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

void Wave::stage (const WaveControlList& list, std::unique_ptr<WaveScratch>& scratch)
{
    if (list.count == 0)
        return;
    int from = kStageFree;
    claimStage (from);
    // The update that takes the stage publishes its display copy.
    if (!displayResidency.isResident())
        displayResidency.makeResident ([this] { display.makeResident(); });
    // An earlier load staged these very points (a host restoring states before the next block):
    // its rendering stays, and this load's application takes it.
    if (from == kStageReady && stageList.sameAs (list))
    {
        stageGeneration.fetch_add (1, std::memory_order_release);
        stageState.store (kStageReady, std::memory_order_release);
        return;
    }
    if (scratch == nullptr)
    {
        try
        {
            scratch = std::make_unique<WaveScratch>();
        }
        catch (...)
        {
            stageState.store (from, std::memory_order_release); // as it was
            throw;
        }
    }
    stageList = list;
    WaveRenderJob job;
    renderAll (list, *scratch, stageTable, job);
    stageEndValue = job.endValue;
    std::copy_n (job.starts, kMaxControlPoints, stageStarts);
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

WaveCubic::WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stage,
                      float* displayMemory)
    : Wave (parentNode, waveGroup, ownTable, stage, displayMemory)
{
}

void WaveCubic::buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept
{
    WaveCubicRendering::buildControlList (points.x, points.y, points.type, list);
}

bool WaveCubic::renderSome (WaveRenderJob& job, int64_t& budget) const noexcept
{
    return WaveCubicRendering::renderSome (job, budget);
}
} // namespace tw
