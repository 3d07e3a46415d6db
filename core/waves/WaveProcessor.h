#pragma once

#include "core/processor/AudioProcessorMixin.h"
#include "core/node/AudioNode.h"
#include "core/node/ParameterStore.h"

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

    WaveDisplayCopy() = default;
    WaveDisplayCopy (const WaveDisplayCopy&) = delete;
    WaveDisplayCopy& operator= (const WaveDisplayCopy&) = delete;

    // Writer: the buffer to fill, then publish() it.
    float* beginWrite() noexcept { return buffers[(size_t)back].data(); }
    void publish() noexcept;

    // Reader: whether a copy newer than the last one read is waiting.
    bool isUpdated() const noexcept { return (middle.load (std::memory_order_acquire) & kFreshBit) != 0; }
    // Reader: takes the newest copy if there is one and copies the current copy (kLength floats)
    // into dest. Returns whether it was new since the last read.
    bool read (float* dest) noexcept;

private:
    static constexpr int kFreshBit = 4;
    static constexpr int kIndexMask = 3;

    std::array<std::array<float, kLength>, 3> buffers{};
    std::atomic<int> middle{1};
    int back = 0;  // the writer's
    int front = 2; // the reader's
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

// The renderer of one drawn wave: turns the wave's points into its curve, the curve into the
// mip table and the mip table into the upsampled table the oscillator reads. A changed wave is
// rendered over two updates: its curve in one, its tables and display copy in the next.
class Wave : public AudioNode
{
public:
    Wave (AudioNode& parentNode, WaveGroup& waveGroup);
    virtual ~Wave();

    // Builds the mip table from the curve and the rendered table from the mip table.
    virtual void render() = 0;
    // Publishes an all-zero display copy.
    virtual void clear();

    // Any thread that applies a point value.
    void markDirty() noexcept { dirty.store (true, std::memory_order_release); }
    bool isDirty() const noexcept { return dirty.load (std::memory_order_acquire); }
    bool isRenderPending() const noexcept { return renderPending; }

    // One update (the updating thread): runs at most one of the two phases; returns whether it
    // had work to do.
    bool update() noexcept;

    WaveGroup* group;
    WaveDisplayCopy display;

protected:
    // Builds the curve from the points (the first phase).
    virtual void buildCurve() noexcept = 0;
    // Whether the last built curve had any point.
    virtual bool hasPoints() const noexcept = 0;

    // Publishes mip level 0 as the display copy.
    void publishDisplay() noexcept;

private:
    // Set by any thread that applies a point value, cleared by the update before it reads the
    // points, so a change made meanwhile is taken by a later update.
    std::atomic<bool> dirty{true};
    bool renderPending = false;
};

// The cubic renderer: a uniform cubic B-spline through the control list that the points make,
// mip levels by averaging and a 32 times Catmull-Rom upsampling of each level.
class WaveCubic : public Wave
{
public:
    WaveCubic (AudioNode& parentNode, WaveGroup& waveGroup);

    void render() override;

    int controlCount = 0;
    int32_t controlPositions[kMaxControlPoints]{};
    float controlValues[kMaxControlPoints]{};

protected:
    void buildCurve() noexcept override;
    bool hasPoints() const noexcept override { return controlCount > 0; }

private:
    void buildControlList() noexcept;
    void wrapControlList() noexcept;
    void drawSpline() noexcept;
    void renderMipTable() noexcept;
    void renderUpsampledTable() noexcept;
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

    // One update pass, without a buffer (the buffer is never used). Rendering one phase of one
    // wave costs about half a millisecond, so a pass does at most kMaxRenderStepsPerUpdate phases,
    // taking the waves in turn: when a program load changes all 60 waves at once, they are
    // rendered over the following blocks instead of overrunning one block several times over.
    void updateWaves() noexcept;
    static constexpr int kMaxRenderStepsPerUpdate = 4;

    Wave* getWave (int w) const noexcept { return w >= 0 && w < kNumWaves ? waves[w].get() : nullptr; }
    WaveEditorState& getEditorState() noexcept { return *editorState; }

protected:
    // Installs the renderer of wave w, replacing one already there.
    void setWave (int w, std::unique_ptr<Wave> wave);

private:
    AudioProcessorBase& processor;
    std::unique_ptr<Wave> waves[kNumWaves];
    int nextWaveToUpdate = 0; // where the next pass starts, so every wave gets its turn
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
