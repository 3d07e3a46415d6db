#pragma once

#include "core/processor/AudioProcessorMixin.h"
#include "core/state/ProgramState.h"
#include "nodes/AudioNode.h"
#include "nodes/ParameterStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tw
{

class AudioProcessorBase;

constexpr int kMipLevel0Length = 8192;
constexpr int kRenderOversampling = 32;
constexpr int kMaxControlPoints = 129;

// The kind of a wave point, its Type step. The step is how many times the point enters the
// curve's control list: once gives a soft curve near the point, three times pulls the curve
// exactly through it with a corner.
enum class WavePointType : int32_t
{
    None = 0,
    Smooth = 1,
    Medium = 2,
    Sharp = 3
};

// The editor's image of one wave's points.
struct WaveSnapshot
{
    int32_t x[kPointsPerWave]{};
    float y[kPointsPerWave]{};
    int32_t type[kPointsPerWave]{};
};

struct WaveUndoHistory
{
    int position = -1; // -1: empty
    std::vector<WaveSnapshot> snapshots;
};

// The last rendered mip level 0 of one wave, handed from the updating thread to the editor.
// Three buffers: the writer fills its own back buffer and swaps it with the middle one, the
// reader swaps the middle one with its own front buffer when it is newer. Neither side ever
// waits, the reader never sees a partly written copy and always gets the latest one.
// One writer (the wave update, which never runs twice at once) and one reader (the message
// thread).
class WaveDisplayCopy
{
public:
    static constexpr int kLength = kMipLevel0Length;

    // The three copies start as zeros.
    WaveDisplayCopy();
    WaveDisplayCopy (const WaveDisplayCopy&) = delete;
    WaveDisplayCopy& operator= (const WaveDisplayCopy&) = delete;

    // Writer: the buffer to fill, then publish() it.
    float* beginWrite() noexcept { return buffers.get() + (size_t)back * kLength; }
    void publish() noexcept;
    // Writer: publishes all zeros, unless the newest copy already is all zeros.
    void publishZeros() noexcept;

    // Reader: whether a copy newer than the last one read is waiting.
    bool isUpdated() const noexcept { return (middle.load (std::memory_order_acquire) & kFreshBit) != 0; }
    // Reader: takes the newest copy if there is one and copies the current copy (kLength floats)
    // into dest. Returns whether it was new since the last read.
    bool read (float* dest) noexcept;

private:
    static constexpr size_t kBytes = 3 * sizeof (float) * (size_t)kLength;
    static constexpr int kFreshBit = 4;
    static constexpr int kIndexMask = 3;

    struct FreeDeleter
    {
        void operator() (float* p) const noexcept;
    };
    std::unique_ptr<float, FreeDeleter> buffers; // three copies of kLength floats
    std::atomic<int> middle{1};
    int back = 0;             // the writer's
    int front = 2;            // the reader's
    bool newestIsZero = true; // the writer's: the last published copy is all zeros
};

// What the editor's wave controls keep on the processor side, so that it outlives the editor
// window. Everything here belongs to the message thread, except that the display copies are
// written by the wave update and the undo reset may be requested from any thread.
struct WaveEditorState
{
    WaveSnapshot snapshots[kNumWaves];
    WaveSnapshot copyBuffer;
    bool copyBufferValid = false;

    bool stepsDrawing = false;
    bool showTriplets = false;
    bool snapToGrid = false;
    bool showLeftChannel = true;
    bool showRightChannel = true;
    bool scopeFrozen = false;

    // Each wave's display copy, filled by the processor's constructor.
    WaveDisplayCopy* displays[kNumWaves]{};

    int selectionX[kNumWaves][kPointsPerWave]{};
    int selectionY[kNumWaves][kPointsPerWave]{};

    int firstPointIndex = -1; // ParameterIndex of "Wave1.1 X" once registered

    WaveUndoHistory undoHistories[kNumWaves];

    // Message thread: whether wave w has a display copy the editor has not read yet.
    bool isDisplayUpdated (int w) const noexcept;
    // Message thread: copies wave w's newest display copy (kMipLevel0Length floats) into dest;
    // returns whether it is new since the last read.
    bool readDisplay (int w, float* dest) noexcept;

    // Message thread: empties every undo history now.
    void clearUndoHistories();
    // Any thread: asks for the undo histories to be emptied on the message thread.
    void requestUndoReset() noexcept { undoResetPending.store (true, std::memory_order_release); }
    // Message thread: carries out a requested reset; every editor access to the histories
    // starts with it.
    void applyPendingUndoReset();

private:
    std::atomic<bool> undoResetPending{false};
};

// A wave's control list: for each present point, as many entries (position on the 131072-sample
// curve, value -1..1) as its Type step, sorted by position, then closed into a cycle (or made flat
// for a single position). The tables are a function of this list alone.
struct WaveControlList
{
    int count = 0;
    int32_t positions[kMaxControlPoints]{};
    float values[kMaxControlPoints]{};

    // The same entries, values compared bit for bit.
    bool sameAs (const WaveControlList& other) const noexcept;
};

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

// A rendering of one wave that may be spread over several updates: the list it renders, where it
// stands, and the memory it works in (a curve and a mip table to draw into, and the segment table
// it fills). The same steps in the same order whether it runs at once or in pieces, so the result
// never depends on how it was cut.
struct WaveRenderJob
{
    enum Phase : int32_t
    {
        Spline,   // drawing the curve
        Mip,      // averaging the curve into the mip levels
        Segments, // the segments of every level
        Finished
    };

    WaveControlList list;
    Phase phase = Finished;
    int32_t segment = 0;    // Spline: the control segment being drawn
    int32_t sample = 0;     // Spline: the next curve sample to write
    float t = 0.0f;         // Spline: the spline parameter within the segment
    float s = 0.0f;         // Spline: the position within a straight segment
    bool inSegment = false; // Spline: the segment's first step has been taken
    int32_t cursor = 0;     // Mip: the next level-0 sample; Segments: the next segment
    float endValue = 0.0f;  // the curve's sample at X step 8191, once drawn
    float* curve = nullptr; // kWaveCurveLength floats
    float* mip = nullptr;   // kWaveMipTableLength floats
    WaveSegment* into = nullptr;

    void start (const WaveControlList& from, float* curveMemory, float* mipMemory,
                WaveSegment* table) noexcept;
};

// A segment table of one wave on pages of its own, so that its pages can be handed back.
struct WaveSegmentTable
{
    static constexpr size_t kBytes = ((sizeof (WaveSegment) * kWaveMipTableLength + 4095) / 4096) * 4096;

    // Untouched memory: it costs nothing until it is written.
    static WaveSegment* allocate (int count = 1);
    static void release (WaveSegment* table) noexcept;
    // Gives the table's pages back to the system (not on the audio thread).
    static void returnPages (WaveSegment* table) noexcept;
};

// Memory for one rendering of a wave: its curve and mip table, needed only while it is drawn.
struct WaveScratch
{
    WaveScratch();
    ~WaveScratch();
    WaveScratch (const WaveScratch&) = delete;
    WaveScratch& operator= (const WaveScratch&) = delete;

    float* curve;
    float* mip;
};

// The renderer of one drawn wave: turns the wave's points into its control list, the list into
// the curve, the curve into the mip levels and the levels into the segment tables the oscillator
// reads. The curve and the mip levels are drawn in borrowed memory; the wave keeps only its
// segments, its end value and its list.
//
// A changed wave is rendered by a job of the processor's, a bounded piece per block, into a table
// of the job's; when it is done the job's table and the wave's are exchanged, so the wave plays its
// old shape until the new one is complete. Whichever pieces the work was cut into, the tables a
// block plays depend only on the points applied before it and on the block sizes.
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
    // With two tables (its own and its stage's) from memory that outlives it.
    Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stageTable);
    virtual ~Wave();

    // The list of a set of points.
    virtual void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept = 0;
    // Takes a job further by about `budget` units of work, taking them off the budget; returns
    // whether the job is finished. The budget may end below zero by one step's work.
    virtual bool renderSome (WaveRenderJob& job, int64_t& budget) const noexcept = 0;
    // A whole rendering at once; the finished job.
    WaveRenderJob renderAll (const WaveControlList& list, WaveScratch& scratch,
                             WaveSegment* into) const noexcept;

    // Any thread that applies a point value.
    void markDirty() noexcept { dirty.store (true, std::memory_order_release); }
    bool isDirty() const noexcept { return dirty.load (std::memory_order_acquire); }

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
    // Makes a finished job's table the wave's: exchanges it with the wave's own table.
    void commit (const WaveRenderJob& job, WaveSegment*& jobTable) noexcept;
    // Standalone use (tests, tools): a changed wave rendered completely at once with the given
    // memory. Returns whether the wave had changed.
    bool update (WaveScratch& scratch, WaveSegment*& jobTable) noexcept;

    // Publishes the display copy of the current tables if one is due; returns whether it did.
    bool publishPendingDisplay() noexcept;
    bool hasPendingDisplay() const noexcept { return displayPending; }

    // ---- a program load (not the audio thread) ----

    // Renders the list into the stage for a later update to take. Waits for another load staging
    // this wave at the same moment.
    void stage (const WaveControlList& list, WaveScratch& scratch) noexcept;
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

    WaveGroup* group;
    WaveDisplayCopy display;

protected:
    // Publishes mip level 0 (the segments' starting values) as the display copy.
    void publishDisplay() noexcept;
    void clear();

    WaveControlList liveList;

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
    bool displayPending = false; // the updating thread's: the tables changed since the last copy
    WaveSegment* own;            // the updating thread's: the wave's table (live once rendered)
    // The stage's: its table, the list and end value it was rendered from, and a count of the
    // renderings staged, so the update compares each with the applied points only once.
    WaveSegment* stageTable;
    const bool ownsTables;
    WaveControlList stageList;
    float stageEndValue = 0.0f;
    std::atomic<uint32_t> stageGeneration{0};
    uint32_t checkedGeneration = 0; // the updating thread's
    std::atomic<int> stageState{kStageFree};
};

// The cubic renderer: a uniform cubic B-spline through the control list that the points make,
// mip levels by averaging and a 32 times Catmull-Rom upsampling of each level, kept as each
// segment's coefficients.
class WaveCubic : public Wave
{
public:
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup);
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveSegment* ownTable, WaveSegment* stageTable);

    void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept override;
    bool renderSome (WaveRenderJob& job, int64_t& budget) const noexcept override;

    // The control list of the current tables, after its wrapping (the updating thread).
    const int& controlCount = liveList.count;
    const int32_t (&controlPositions)[kMaxControlPoints] = liveList.positions;
    const float (&controlValues)[kMaxControlPoints] = liveList.values;

    // Work units of each step, about half a nanosecond each on a current processor, so a budget in
    // units bounds the time a piece takes (bench_WaveRender's BM_RenderWorkUnits measures them).
    static constexpr int64_t kSplineStepWork = 5; // one step of the spline parameter
    static constexpr int64_t kLineSampleWork = 5; // one sample of a straight segment
    static constexpr int64_t kMipSampleWork = 5;  // one level-0 mip sample (16 curve samples)
    static constexpr int64_t kSegmentWork = 4;    // the coefficients of one segment

private:
    bool drawSpline (WaveRenderJob& job, int64_t& budget) const noexcept;
    bool renderMip (WaveRenderJob& job, int64_t& budget) const noexcept;
    bool renderSegments (WaveRenderJob& job, int64_t& budget) const noexcept;
};

// The sub-processor that owns the drawn waves: it registers the 7200 wave point parameters,
// re-renders every wave whose points changed, and keeps the editor's wave state.
class WaveProcessor : public AudioProcessorMixin
{
public:
    WaveProcessor (AudioProcessorBase& owningProcessor);
    ~WaveProcessor() override;

    void handleEvent (const Event& event) override;
    void updateBlock (juce::AudioBuffer<float>& buffer) override;
    void idleUpdate() override;
    void registerParameters() override;
    void parameterChanged (int parameterIndex) override;
    WaveEditorState* getWavePoints() override;
    // Renders the program's drawn waves into their stages before its values are queued.
    void programLoading (const ProgramState& program, bool valuesApplied = false) override;
    // Returns the pages of swapped-out tables.
    void idleTick() override;
    // The staged renderings are the applied program's: the next update takes them.
    void programApplied() override { stagesDue.store (true, std::memory_order_release); }

    // One update pass, without a buffer (the buffer is never used): staged renderings whose
    // points are applied are taken, then changed waves are rendered in turn, one at a time, for at
    // most `budget` units of work; at most kDisplaysPerUpdate display copies follow.
    void updateWaves (int64_t budget) noexcept;
    static constexpr int kDisplaysPerUpdate = 8;
    // Carries out, for every changed wave, a change that needs no rendering (and drops a job that
    // such a change leaves with nothing to do); the others stay marked for their turn.
    void settleChangesWithoutRendering() noexcept;
    // The work a block may spend on waves, per sample of the block: a block's wave work grows
    // with its length only, whatever changed, so a change reaches the sound after a number of
    // samples fixed by the change and the block sizes alone.
    static constexpr int64_t kWorkPerSample = 1100;
    // Reading a wave's points into its control list.
    static constexpr int64_t kListWork = 2000;
    // The idle timer's pass, while the host does not process: as much as this many samples.
    static constexpr int kIdleSamples = 4096;
    // Whether a changed wave is being rendered, or waits for its turn.
    bool isRendering() const noexcept;

    Wave* getWave (int w) const noexcept { return w >= 0 && w < kNumWaves ? waves[w].get() : nullptr; }
    WaveEditorState& getEditorState() noexcept { return *editorState; }

protected:
    // Table n of the processor's table memory: 2 w and 2 w + 1 for wave w, 120 for the job.
    WaveSegment* tableAt (int n) const noexcept
    {
        return tableMemory.get() + n * (WaveSegmentTable::kBytes / sizeof (WaveSegment));
    }

    // Installs the renderer of wave w, replacing one already there.
    void setWave (int w, std::unique_ptr<Wave> wave);

private:
    AudioProcessorBase& processor;
    std::unique_ptr<Wave> waves[kNumWaves];
    int nextDisplay = 0;                // where the next pass starts publishing display copies
    bool displaysDue = false;           // some wave may have a display copy to publish
    int nextWave = 0;                   // where the search for a changed wave goes on
    int jobWave = -1;                   // the wave the job renders, or -1
    std::atomic<bool> stagesDue{false}; // a program was applied since the last update
    WaveRenderJob job;
    WaveScratch scratch;
    // The tables of all waves and of the job, in one block of memory that costs nothing until written.
    struct FreeDeleter
    {
        void operator() (WaveSegment* p) const noexcept { WaveSegmentTable::release (p); }
    };
    std::unique_ptr<WaveSegment, FreeDeleter> tableMemory;
    WaveSegment* jobTable; // the table the job fills, exchanged with the wave's when done
    // Shared with the message-thread callbacks that carry out undo resets requested from
    // other threads, so such a callback never reaches a destroyed processor.
    std::shared_ptr<WaveEditorState> editorState;
};

class WaveCubicProcessor : public WaveProcessor
{
public:
    WaveCubicProcessor (AudioProcessorBase& owningProcessor, int firstWave, int numWaves);
};

} // namespace tw
