#pragma once

#include "core/state/ProgramState.h"
#include "core/waves/PageResidency.h"
#include "core/waves/WaveDisplayCopy.h"
#include "core/waves/WaveSegmentTable.h"
#include "dsp/WaveRendering.h"
#include "nodes/AudioNode.h"
#include "nodes/ParameterStore.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tw
{

// The 40 points of one wave as their records hold them once applied: X and Type quantised to
// their steps, Y limited to 0..1.
struct WavePointValues
{
    float x[kPointsPerWave]{};
    float y[kPointsPerWave]{};
    float type[kPointsPerWave]{};

    // From the wave's records.
    static WavePointValues of (const WaveGroup& group) noexcept;
    // From a program's values, as applying them would leave the records.
    static WavePointValues of (const ProgramState& program, int wave) noexcept;
};

// The renderer of one drawn wave: turns the wave's points into its control list, the list into
// the curve, the curve into the mip levels and the levels into the segment tables the oscillator
// reads. The curve and the mip levels are drawn in borrowed memory; the wave keeps only its
// segments, its end value, its list and where each of the list's segments began on the curve.
//
// A changed wave is rendered by a job of the processor's, a bounded piece per block, into a table
// of the job's; when it is done the job's table and the wave's are exchanged, so the wave plays its
// old shape until the new one is complete. A wave that plays no table of its own yet (never
// rendered, or without points) is rendered straight into its own table, which nothing reads
// meanwhile: so the job's table only ever changes places with a table that has been played, whose
// pages are all written. The job starts from the wave's current rendering and
// draws only the part of the curve that the change reaches, then copies the rest of the table.
// Whichever pieces the work was cut into, the tables a block plays depend only on the points
// applied before it and on the block sizes.
//
// A program load (any thread but the audio thread) renders the program's waves ahead into a stage
// of their own: the update that finds the wave's applied points equal to a staged rendering only
// swaps the stage's table in, so a load with all 60 waves costs the audio thread no rendering and
// its first block plays them. The swapped-out tables stay with the stage, and the idle timer returns
// their pages.
class Wave : public AudioNode
{
public:
    // With tables of its own.
    Wave (AudioNode& parentNode, WaveGroup& waveGroup);
    // With two tables (its own and its stage's) and its display copy's memory (see WaveDisplayCopy)
    // from memory that outlives it.
    Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stageTable,
          float* displayMemory);
    virtual ~Wave();

    // The list of a set of points.
    virtual void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept = 0;
    // Takes a job further by at most about `budget` units of work, taking them off the budget;
    // returns whether the job is finished. The budget ends below zero by at most one small step's
    // work (WaveCubicRendering::kLargestStepWork).
    virtual bool renderSome (WaveRenderJob& job, int64_t& budget) const noexcept = 0;
    // A whole rendering at once into `job`.
    void renderAll (const WaveControlList& list, WaveScratch& scratch, WaveSegment* into,
                    WaveRenderJob& job) const noexcept;
    // The same with a job of its own; the finished job.
    WaveRenderJob renderAll (const WaveControlList& list, WaveScratch& scratch,
                             WaveSegment* into) const noexcept;

    // Any thread that applies a point value (after writing it).
    void markDirty() noexcept
    {
        changes.fetch_add (1, std::memory_order_release);
        dirty.store (true, std::memory_order_release);
    }
    bool isDirty() const noexcept { return dirty.load (std::memory_order_acquire); }

    // Any thread (a program load): whether the wave plays the rendering of `list` already: its
    // applied points give `list` and its tables were rendered from exactly those points (no change
    // of them waits or is being rendered). A staged rendering is not asked about. A change applied
    // meanwhile makes the answer stale, which costs that change's rendering.
    bool playsRenderingOf (const WaveControlList& list) const noexcept;

    // ---- the updating thread (the audio thread, or the idle timer under the callback lock) ----

    // Takes a staged rendering whose points are the applied ones, or, right after the drain that
    // applied its program (`programApplied`), whatever points were applied with it; returns whether
    // it did.
    bool takeStage (bool programApplied = false) noexcept;
    enum class Change
    {
        None,    // the wave had not changed, or its tables already are its points'
        Applied, // done without rendering (a wave without points)
        Render   // `list` is to be rendered, then committed
    };
    // Reads the changed points (clearing the change first, so a change made meanwhile is taken
    // later) and says what they need.
    Change beginChange (WaveControlList& list) noexcept;
    // The list of the wave's points as they are now.
    void readList (WaveControlList& list) const noexcept
    {
        buildControlList (WavePointValues::of (*group), list);
    }
    // The same for a rendering that commit will make the wave's.
    void readListToRender (WaveControlList& list) noexcept
    {
        listChanges = changes.load (std::memory_order_acquire);
        readList (list);
    }
    // What a rendering of changed points may start from: the current tables and the list and
    // curve segment starts they were rendered from, or no table when they are not the wave's own.
    WaveRenderedShape renderedShape() const noexcept;
    // The table a rendering of changed points goes into: the job's while the wave plays its own,
    // else the wave's own.
    WaveSegment* renderTarget (WaveSegment* jobTable) const noexcept
    {
        return playsOwnTable() ? jobTable : ownTable();
    }
    // Makes a finished job's table the wave's: exchanges it with the wave's own table, unless the
    // job rendered into that.
    void commit (const WaveRenderJob& job, WaveSegment*& jobTable) noexcept;
    // Standalone use (tests, tools): a changed wave rendered completely at once with the given
    // memory. Returns whether the wave had changed.
    bool update (WaveScratch& scratch, WaveSegment*& jobTable) noexcept;

    // Publishes the display copy of the current tables if one is due; returns whether it did. With
    // `onlyIfResident` a copy whose pages are not resident waits (the editor's only: the updating
    // thread never meets a page there), still due, until they are.
    bool publishPendingDisplay (bool onlyIfResident = false) noexcept;
    bool hasPendingDisplay() const noexcept { return displayPending; }

    // ---- a program load (not the audio thread) ----

    // Renders the list into the stage for a later update to take, unless the stage holds its
    // rendering already, untaken; the scratch memory is made when first needed. Waits for another
    // load staging this wave at the same moment.
    void stage (const WaveControlList& list, std::unique_ptr<WaveScratch>& scratch);
    // A load that leaves the wave empty: drops a staged rendering and returns its pages.
    void discardStage() noexcept;
    // The idle timer (message thread): returns the pages of a stage that holds swapped-out
    // tables to the system. Returns whether it did.
    bool releaseSpentStage() noexcept;
    // Whether a staged rendering is waiting for its update.
    bool hasStagedRendering() const noexcept
    {
        return stageState.load (std::memory_order_acquire) == kStageReady;
    }

    // The list the current tables were rendered from (the updating thread).
    const WaveControlList& currentList() const noexcept { return liveList; }

    // ---- residency ----

    // Any thread, at any time: makes the wave's own table and its display copy resident, the
    // memory the updating thread writes and the oscillator reads.
    void makeResident() noexcept;
    // No update running (under the callback lock): hands the pages of the wave's own table and
    // display copy back (a wave out of use: it has no point and plays nothing). Returns false when
    // the editor was reading the display copy at that moment: its pages stay, for a later try.
    bool returnPages() noexcept;
    // No update running: hands the display copy's pages back, unless the editor reads it now
    // (false).
    bool returnDisplayPages() noexcept;
    // Whether the own table and the display copy are resident (made so, or the own table is a
    // stage's rendering whose display copy the load made resident, or a reserve's table).
    bool isResident() const noexcept { return tableResidency.isResident() && displayResidency.isResident(); }
    bool isTableResident() const noexcept { return tableResidency.isResident(); }
    bool isDisplayResident() const noexcept { return displayResidency.isResident(); }
    // The updating thread, before the rendering of changed points starts: a wave that plays no table
    // of its own and whose table is not resident (brought to life by the host's automation) takes
    // `table`, resident and not otherwise used, for its own, and hands its own back in its place.
    // Returns whether it did.
    bool takeResidentTable (WaveSegment*& table) noexcept;
    // Any thread: whether the applied points hold a point, or a rendering is staged.
    bool isInUse() const noexcept;

    WaveGroup* group;
    WaveDisplayCopy display;

protected:
    // Publishes mip level 0 (the segments' starting values) as the display copy.
    void publishDisplay() noexcept;
    void clear();

    WaveControlList liveList;
    int32_t liveStarts[kMaxControlPoints]{}; // where each segment of liveList began on the curve

private:
    // A stage belongs to a loading thread while Free, Rendering or Spent, to the updating thread
    // while Ready or Taking.
    static constexpr int kStageFree = 0;
    static constexpr int kStageRendering = 1;
    static constexpr int kStageReady = 2;
    static constexpr int kStageTaking = 3;
    static constexpr int kStageSpent = 4; // holds swapped-out tables, their pages still in use

    // Claims the stage for a loading thread; `from` gets the state it was in.
    void claimStage (int& from) noexcept;
    void setShape (WaveSegment* table, float endValue) noexcept;

    // Set by any thread that applies a point value, cleared by the update before it reads the
    // points, so a change made meanwhile is taken by a later update.
    std::atomic<bool> dirty{true};
    // How many changes the points have had (markDirty), and after how many of them the points were
    // those the tables are the rendering of (the updating thread's; kNoRendering while the tables
    // are no rendering of the points). The count is read before the points, so a change written
    // meanwhile leaves the two counts apart.
    static constexpr uint64_t kNoRendering = ~(uint64_t)0;
    std::atomic<uint64_t> changes{0};
    std::atomic<uint64_t> renderedChanges{kNoRendering};
    uint64_t listChanges = kNoRendering; // the updating thread's: the count of the list last read
    void tablesAreRenderingOf (uint64_t changeCount) noexcept
    {
        renderedChanges.store (changeCount, std::memory_order_release);
    }
    bool displayPending = false; // the updating thread's: the tables changed since the last copy
    // The wave's table (live once rendered): exchanged by the updating thread only; other threads
    // read it to make it resident.
    std::atomic<WaveSegment*> own;
    WaveSegment* ownTable() const noexcept { return own.load (std::memory_order_relaxed); }
    bool playsOwnTable() const noexcept { return group->shape.active && group->shape.segments == ownTable(); }
    PageResidency tableResidency;   // the own table
    PageResidency displayResidency; // the display copy
    // The stage's: its table, the list and end value it was rendered from, and a count of the
    // renderings staged, so the update compares each with the applied points only once.
    WaveSegment* stageTable;
    const bool ownsTables;
    WaveControlList stageList;
    int32_t stageStarts[kMaxControlPoints]{};
    float stageEndValue = 0.0f;
    std::atomic<uint32_t> stageGeneration{0};
    uint32_t checkedGeneration = 0; // the updating thread's
    std::atomic<int> stageState{kStageFree};
};

// The cubic renderer of one wave (WaveCubicRendering): a uniform cubic B-spline through the
// control list that the points make, mip levels by averaging and a 32 times Catmull-Rom upsampling
// of each level, kept as each segment's coefficients.
class WaveCubic : public Wave
{
public:
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup);
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stageTable,
               float* displayMemory);

    void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept override;
    bool renderSome (WaveRenderJob& job, int64_t& budget) const noexcept override;

    // The control list of the current tables, after its wrapping (the updating thread).
    const int& controlCount = liveList.count;
    const int32_t (&controlPositions)[kMaxControlPoints] = liveList.positions;
    const float (&controlValues)[kMaxControlPoints] = liveList.values;
};

} // namespace tw
