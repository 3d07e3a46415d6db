#pragma once

#include "nodes/AudioNode.h"
#include "nodes/ParameterStore.h"
#include "core/processor/AudioProcessorMixin.h"
#include "core/state/ProgramState.h"

#include <array>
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

// Where one rendering of a wave goes: its curve, mip table and upsampled table.
struct WaveTableBuffers
{
    float* curve = nullptr;
    float* mip = nullptr;
    float* rendered = nullptr;
};

// The renderer of one drawn wave: turns the wave's points into its control list, the list into
// the curve, the curve into the mip table and the mip table into the upsampled table the
// oscillator reads. A changed wave is rendered completely by the next update, so the block that
// follows it plays the new wave; whichever thread did the work, the tables a block plays depend
// only on the points applied before it.
//
// A program load (any thread but the audio thread) renders the program's waves ahead into a stage
// of their own: the update that finds the wave's applied points equal to a staged rendering only
// swaps the stage's tables in, so a load with all 60 waves costs the audio thread no rendering.
// The swapped-out tables are handed back, and the idle timer returns their pages.
class Wave : public AudioNode
{
public:
    // stageList: where the stage keeps the list it was rendered from (the wave holds one of its
    // own when given none).
    Wave (AudioNode& parentNode, WaveGroup& waveGroup, WaveTableBuffers stageBuffers,
          WaveControlList* stageList = nullptr);
    virtual ~Wave();

    // The list of a set of points.
    virtual void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept = 0;
    // Renders a list with entries into the given buffers: curve, mip table, upsampled table.
    virtual void renderTables (const WaveControlList& list, const WaveTableBuffers& into) const noexcept = 0;

    // Builds the mip table from the curve and the upsampled table from the mip table, in place.
    virtual void render();
    // Publishes an all-zero display copy.
    virtual void clear();

    // Any thread that applies a point value.
    void markDirty() noexcept { dirty.store (true, std::memory_order_release); }
    bool isDirty() const noexcept { return dirty.load (std::memory_order_acquire); }

    // One update (the updating thread: the audio thread, or the idle timer under the callback
    // lock): a changed wave gets its list, curve and tables, from a matching stage or rendered in
    // place, and its display copy then, or (publishNow false) when publishPendingDisplay is
    // called. Returns whether the wave had changed.
    bool update (bool publishNow = true) noexcept;
    // The updating thread: publishes the display copy of the current tables if one is due;
    // returns whether it did.
    bool publishPendingDisplay() noexcept;
    bool hasPendingDisplay() const noexcept { return displayPending; }

    // A program load (not the audio thread): renders the list into the stage for a later update
    // to take. Waits for another load staging this wave at the same moment.
    void stage (const WaveControlList& list) noexcept;
    // A program load (not the audio thread) that leaves the wave empty: drops a staged rendering
    // and returns its pages.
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

    // The live tables of the group.
    WaveTableBuffers liveBuffers() const noexcept;

protected:
    // Publishes mip level 0 as the display copy.
    void publishDisplay() noexcept;

    WaveControlList liveList;

private:
    // A stage belongs to a loading thread while Free, Rendering or Spent, to the updating thread
    // while Ready or Taking.
    static constexpr int kStageFree = 0;
    static constexpr int kStageRendering = 1;
    static constexpr int kStageReady = 2;
    static constexpr int kStageTaking = 3;
    static constexpr int kStageSpent = 4; // holds swapped-out tables, their pages still in use

    bool updateTables() noexcept;

    // Claims the stage for a loading thread; `from` gets the state it was in.
    void claimStage (int& from) noexcept;
    // Swaps the stage's tables with the group's.
    void swapInStage() noexcept;

    // Set by any thread that applies a point value, cleared by the update before it reads the
    // points, so a change made meanwhile is taken by a later update.
    std::atomic<bool> dirty{true};
    bool displayPending = false; // the updating thread's: the tables changed since the last copy
    WaveControlList* stageList;
    std::unique_ptr<WaveControlList> ownStageList;
    WaveTableBuffers stageBuffers;
    float* const homeCurve; // the curve in the store's own memory
    const bool hasStage;    // whether the wave was given stage memory
    std::atomic<int> stageState{kStageFree};
};

// The cubic renderer: a uniform cubic B-spline through the control list that the points make,
// mip levels by averaging and a 32 times Catmull-Rom upsampling of each level.
class WaveCubic : public Wave
{
public:
    // Without stage buffers, the wave is only ever rendered in place.
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup, WaveTableBuffers stageBuffers = {},
               WaveControlList* stageList = nullptr);

    void buildControlList (const WavePointValues& points, WaveControlList& list) const noexcept override;
    void renderTables (const WaveControlList& list, const WaveTableBuffers& into) const noexcept override;

    // The control list of the current tables, after its wrapping (the updating thread).
    const int& controlCount = liveList.count;
    const int32_t (&controlPositions)[kMaxControlPoints] = liveList.positions;
    const float (&controlValues)[kMaxControlPoints] = liveList.values;

private:
    void drawSpline (const WaveControlList& list, float* curve) const noexcept;
    void renderMipTable (const float* curve, float* mip) const noexcept;
    void renderUpsampledTable (const float* mip, float* rendered) const noexcept;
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
    void registerParameters() override;
    void parameterChanged (int parameterIndex) override;
    WaveEditorState* getWavePoints() override;
    // Renders the program's drawn waves into their stages before its values are queued.
    void programLoading (const ProgramState& program) override;
    // Returns the pages of swapped-out tables.
    void idleTick() override;

    // One update pass, without a buffer (the buffer is never used): every changed wave is made
    // complete, so the block that follows plays exactly the waves its points describe; at most
    // kDisplaysPerUpdate display copies follow in the same pass.
    void updateWaves() noexcept;
    static constexpr int kDisplaysPerUpdate = 8;

    Wave* getWave (int w) const noexcept { return w >= 0 && w < kNumWaves ? waves[w].get() : nullptr; }
    WaveEditorState& getEditorState() noexcept { return *editorState; }

protected:
    // Installs the renderer of wave w, replacing one already there.
    void setWave (int w, std::unique_ptr<Wave> wave);

    // Wave w's tables in the stage memory, the second set every wave's stage starts with.
    WaveTableBuffers stageBuffersOf (int w) const noexcept;
    // And the place of its stage's list.
    WaveControlList* stageListOf (int w) const noexcept { return stageLists.get() + w; }

private:
    AudioProcessorBase& processor;
    std::unique_ptr<Wave> waves[kNumWaves];
    int nextDisplay = 0;      // where the next pass starts publishing display copies
    bool displaysDue = false; // some wave may have a display copy to publish
    // A second set of tables for all 60 waves, zero-initialised like the store's, so that pages
    // no stage ever writes cost no memory.
    struct FreeDeleter
    {
        void operator() (void* p) const noexcept;
    };
    std::unique_ptr<float, FreeDeleter> stageMemory;
    // The stages' lists, zero-initialised alike (a zero list is empty).
    std::unique_ptr<WaveControlList, FreeDeleter> stageLists;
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
