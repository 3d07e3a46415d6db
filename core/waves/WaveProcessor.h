#pragma once

#include "core/processor/AudioProcessorMixin.h"
#include "core/state/ProgramState.h"
#include "core/waves/Wave.h"
#include "core/waves/WaveDisplayCopy.h"
#include "core/waves/WaveEditorState.h"
#include "core/waves/WaveSegmentTable.h"
#include "dsp/WaveRendering.h"
#include "nodes/AudioNode.h"
#include "nodes/ParameterStore.h"

#include <cstdint>
#include <memory>

namespace tw
{

class AudioProcessorBase;

// The name of the thread that keeps the waves' memory (see WaveProcessor).
inline constexpr const char* kWaveMemoryKeeperName = "Wave memory keeper";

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
    void programLoading (const ProgramState& program, bool valuesApplied = false) override;
    // Returns the pages of swapped-out tables, and makes resident what the audio thread found in
    // use without being resident (waves drawn by the host's automation alone).
    void idleTick() override;
    // The idle timer, under the callback lock while the host does not process: an update pass, and
    // the display pages a prepare or release had to leave (see returnWaitingDisplayPages).
    void idleUpdate() override;
    // Under the callback lock: makes resident the memory that the waves in use reach (their tables
    // and display copies), the rendering's table and scratch memory and the reserve (see below),
    // and hands back the pages of the waves out of use.
    void prepareToPlay() override;
    // Under the callback lock: hands back the pages of the waves out of use, the reserve, and the
    // rendering's memory when no wave is in use.
    void releaseResources() override;
    // Under the callback lock, the host not processing: hands back the pages of the waves out of
    // use (a program that replaced another), as a prepare would; the rendering's memory and the
    // reserve stay while the processor is prepared.
    void trimWavesOutOfUse();
    // Before the editor's change of a wave point is queued: a point that brings its wave into use
    // makes what the wave reaches resident first.
    void wavePointChanging (int parameterIndex, float value) override;

    // ---- residency ----
    // The audio thread never waits for the system to provide a page it may reach. From a prepare
    // to the release that follows it, whatever the program, the rendering's table and scratch
    // memory and the reserve below are resident; the table and display copy of a wave in use (it
    // holds points, or has a staged rendering) are made resident before the audio thread can reach
    // them: at prepare, by a program load (its stages), by the editor's change that draws a wave's
    // first point, all on other threads.
    //
    // Pages the audio thread may touch go back to the system only where no block can run and
    // nothing can want them in between, deciding and returning in one step, under the callback
    // lock: a prepare or a trim (the waves out of use), a release (those, the reserve, and the
    // rendering's memory when no wave is in use). The memory keeper only ever makes pages resident.
    //
    // The reserve: kReserveTables segment tables kept resident, out of children. A wave the host's
    // automation brings to life takes one for its own table when its rendering starts (a pointer
    // exchange, on the updating thread), and gives its own, not resident, in its place; the memory
    // keeper, one thread for all the processors of the process that the updating thread wakes
    // without waiting, makes that one resident and puts it back, and makes the rest of the wave's
    // memory (its display copy, whose copies wait until then) resident. A rendering takes about
    // 400 samples' budget, a refill well under a millisecond, so even two new waves every block
    // find a table ready in real time; an offline bounce that outruns the keeper meets the pages
    // itself (it renders the same, only slower).
    static constexpr int kReserveTables = 2;

    // Any thread but the audio thread, at any time: makes wave w's memory resident.
    void bringIntoUse (int w) noexcept;
    // Any thread but the audio thread (the memory keeper, a prepare, the idle timer): while the
    // processor is prepared, fills the reserve and makes the rendering's memory resident; makes
    // resident what the updating thread found missing. It never hands anything back.
    void keepMemory() noexcept;
    // How many of the reserve's tables are ready.
    int readyReserveTables() const noexcept;
    // Where a pass of keepMemory stands, for a test that holds it there: the pass has decided what
    // to do, or is done.
    enum class KeeperStep
    {
        Decided,
        Done
    };
    using KeeperHook = void (*) (void* context, KeeperStep step);
    void setKeeperHook (KeeperHook hook, void* context) noexcept
    {
        keeperHookContext.store (context, std::memory_order_relaxed);
        keeperHook.store (hook, std::memory_order_release);
    }
    // The idle timer, under the callback lock while the host does not process: display copies of
    // waves out of use whose pages stayed because the editor was reading them when a prepare or
    // release gave the rest back are handed back now.
    void returnWaitingDisplayPages() noexcept;
    // Whether wave w is in use: its applied points hold a point, or it has a staged rendering;
    // while a loaded program's values wait to be applied, whether that program draws it.
    bool isWaveInUse (int w) const noexcept;
    // Whether the rendering's table and scratch memory are resident.
    bool isRenderMemoryResident() const noexcept { return renderResidency.isResident(); }
    // The staged renderings are the applied program's: the next update takes them.
    void programApplied() override
    {
        programPending.store (false, std::memory_order_release);
        stagesDue.store (true, std::memory_order_release);
    }

    // One update pass, without a buffer (the buffer is never used): staged renderings whose
    // points are applied are taken, then changed waves are rendered in turn, one at a time, for at
    // most `budget` units of work; a few display copies follow, one per 64 samples' budget and at
    // most kDisplaysPerUpdate, within the same budget (at least one when one is due).
    void updateWaves (int64_t budget) noexcept;
    static constexpr int kDisplaysPerUpdate = 8;
    // Copying one display (mip level 0 read from the segment table): the budget keeps it for one
    // copy and takes it for each, so the copies stay within the block's share of wave work.
    static constexpr int64_t kDisplayWork = 4 * kMipLevel0Length;
    // Carries out, for every wave changed since it was last settled, a change that needs no
    // rendering (and drops a job that such a change leaves with nothing to do); the others wait
    // for their turn, their points read once more then.
    void settleChangesWithoutRendering() noexcept;
    // The work a block may spend on waves, per sample of the block: a block's wave work grows
    // with its length only, whatever changed, so a change reaches the sound after a number of
    // samples fixed by the change and the block sizes alone. About 1 microsecond per sample, under
    // 5 % of a sample's time at 48 kHz; a moved point of a wave with many points is rendered
    // within one 256-sample block.
    static constexpr int64_t kWorkPerSample = 2000;
    // Reading a wave's points into its control list.
    static constexpr int64_t kListWork = 2000;
    // The idle timer's pass, while the host does not process: as much as this many samples.
    static constexpr int kIdleSamples = 4096;
    // Whether a changed wave is being rendered, or waits for its turn.
    bool isRendering() const noexcept;

    Wave* getWave (int w) const noexcept { return w >= 0 && w < kNumWaves ? waves[w].get() : nullptr; }
    WaveEditorState& getEditorState() noexcept { return *editorState; }

protected:
    static constexpr int kTables = 2 * kNumWaves + 1 + kReserveTables;
    // Table n of the processor's table memory: 2 w and 2 w + 1 for wave w, 120 for the job, then
    // the reserve's (the tables change places: these are only where each starts).
    WaveSegment* tableAt (int n) const noexcept
    {
        return tableMemory.get() + n * (WaveSegmentTable::kBytes / sizeof (WaveSegment));
    }

    // The memory of wave w's display copy.
    float* displayMemoryOf (int w) const noexcept
    {
        return displayMemory.get() + (size_t)w * (WaveDisplayCopy::kBytes / sizeof (float));
    }

    // Installs the renderer of wave w, replacing one already there.
    void setWave (int w, std::unique_ptr<Wave> wave);

private:
    AudioProcessorBase& processor;
    std::unique_ptr<Wave> waves[kNumWaves];
    int nextDisplay = 0;      // where the next pass starts publishing display copies
    bool displaysDue = false; // some wave may have a display copy to publish
    int nextWave = 0;         // where the search for a changed wave goes on
    int jobWave = -1;         // the wave the job renders, or -1
    // The waves whose change needs rendering and waits for its turn, found by the settling pass;
    // a wave changed again is settled again.
    bool awaitingTurn[kNumWaves] = {};
    std::atomic<bool> stagesDue{false}; // a program was applied since the last update
    WaveRenderJob job;
    WaveScratch scratch;
    // The job's table and the scratch memory.
    PageResidency renderResidency;
    // A loaded program's values wait to be applied, and the waves it draws.
    std::atomic<bool> programPending{false};
    std::atomic<bool> pendingProgramDraws[kNumWaves] = {};
    // The updating thread met a wave in use whose memory is not resident: the keeper sees to it.
    std::atomic<bool> residencyWanted{false};
    // Asked of the keeper since its last pass over this processor.
    std::atomic<bool> keepAsked{false};
    std::atomic<KeeperHook> keeperHook{nullptr};
    std::atomic<void*> keeperHookContext{nullptr};
    void reachKeeperStep (KeeperStep step) noexcept;
    void makeRenderMemoryResident() noexcept;
    // Under the callback lock: the job's table and the scratch memory go back (a job under way is
    // dropped: only when no wave it could be for is in use).
    void returnRenderMemory() noexcept;
    // Under the callback lock, at release: the reserve's ready tables go back.
    void returnReserve() noexcept;
    // The updating thread: gives wave `w`, about to be rendered, a table of the reserve if it needs one.
    void takeReserveTable (Wave& wave) noexcept;
    // Wakes the memory keeper (any thread; never waits).
    void requestMemory() noexcept;
    // The reserve, slot by slot: a ready table (resident, the updating thread's to take) or a spent
    // one (the keeper's to make resident), never both.
    std::atomic<WaveSegment*> reserveReady[kReserveTables] = {};
    std::atomic<WaveSegment*> reserveSpent[kReserveTables] = {};
    // Between a prepare and the release that follows it.
    std::atomic<bool> prepared{false};
    // The process's memory keeper, shared by every processor that has been prepared: the first
    // prepare joins it (starting it when no processor of the process has one), the destructor
    // leaves it, and the last processor to leave ends its thread.
    class MemoryKeeper;
    std::shared_ptr<MemoryKeeper> keeper;
    std::atomic<MemoryKeeper*> keeperToWake{nullptr};
    std::atomic<bool> keeperStarted{false};
    std::atomic<bool> displayPagesWaiting[kNumWaves] = {};
    std::atomic<bool> anyDisplayPagesWaiting{false};
    // Makes the memory of the waves in use resident, and hands back that of the others when
    // `trim` (no update running).
    void settleResidency (bool makeInUseResident, bool trim) noexcept;
    // The tables of all waves and of the job, in one block of memory that costs nothing until written.
    struct FreeDeleter
    {
        void operator() (WaveSegment* p) const noexcept { WaveSegmentTable::release (p, kTables); }
    };
    std::unique_ptr<WaveSegment, FreeDeleter> tableMemory;
    // The display copies of all waves, in one block of memory too: unmapping a block whose pages
    // were written makes every core that ran the host's threads drop its cached translations, an
    // interrupt each, which a loaded machine can make cost milliseconds per block (sixty blocks
    // made deleting an instance take a good part of a second).
    struct DisplayDeleter
    {
        void operator() (float* p) const noexcept;
    };
    std::unique_ptr<float, DisplayDeleter> displayMemory;
    // The table the job fills, exchanged with the wave's when done: the updating thread's, read
    // by other threads to make it resident.
    std::atomic<WaveSegment*> jobTable;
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
