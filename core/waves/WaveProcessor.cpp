#include "core/waves/WaveProcessor.h"

#include "core/processor/AudioProcessorBase.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ZeroPages.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace tw
{

// One thread for the whole process: it sleeps until a processor asks (the updating thread finding a
// reserve table taken or a wave's memory missing, a prepare), then gives every processor that asked
// a pass of keepMemory. Sixteen idle instances thus hold one sleeping thread, not sixteen. Nothing
// static owns it: each prepared processor holds a share, and the last one's destructor ends the
// thread, before the host can unload the library.
class WaveProcessor::MemoryKeeper : public juce::Thread
{
public:
    MemoryKeeper() : juce::Thread (kWaveMemoryKeeperName) {}
    ~MemoryKeeper() override
    {
        signalThreadShouldExit();
        wake();
        waitForThreadToExit (-1);
    }

    // The process's keeper, started when no processor holds one.
    static std::shared_ptr<MemoryKeeper> share()
    {
        static std::mutex mutex;
        static std::weak_ptr<MemoryKeeper> current;
        const std::lock_guard<std::mutex> lock (mutex);
        auto keeper = current.lock();
        if (keeper == nullptr)
        {
            keeper = std::make_shared<MemoryKeeper>();
            keeper->startThread();
            current = keeper;
        }
        return keeper;
    }

    void join (WaveProcessor& p)
    {
        const std::lock_guard<std::mutex> lock (processorsMutex);
        processors.push_back (&p);
    }

    // Waits for a pass over p under way: p is never reached again once this returns.
    void leave (WaveProcessor& p)
    {
        const std::lock_guard<std::mutex> lock (processorsMutex);
        processors.erase (std::remove (processors.begin(), processors.end(), &p), processors.end());
    }

    // A pass over p on the calling thread, after any pass under way: a table that pass holds is in
    // neither of p's slots until it ends, and would be missed.
    void passNow (WaveProcessor& p)
    {
        const std::lock_guard<std::mutex> lock (processorsMutex);
        p.keepMemory();
    }

    // Any thread; never waits.
    void wake() noexcept
    {
        requests.fetch_add (1, std::memory_order_release);
        requests.notify_one();
    }

    void run() override
    {
        for (;;)
        {
            // An exit asked before the wake that changed `requests` is seen here, so the wait
            // below never sleeps through it.
            const int seen = requests.load (std::memory_order_acquire);
            if (threadShouldExit())
                return;
            {
                const std::lock_guard<std::mutex> lock (processorsMutex);
                for (auto* p : processors)
                    if (p->keepAsked.exchange (false, std::memory_order_acq_rel))
                        p->keepMemory();
            }
            requests.wait (seen, std::memory_order_acquire);
        }
    }

private:
    std::mutex processorsMutex;
    std::vector<WaveProcessor*> processors;
    std::atomic<int> requests{0};
};

// ---- processors -----------------------------------------------------------------------------

WaveProcessor::WaveProcessor (AudioProcessorBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor, owningProcessor, owningProcessor.getDispatcher()),
      processor (owningProcessor), tableMemory (WaveSegmentTable::allocate (kTables)),
      displayMemory (static_cast<float*> (ZeroPages::allocate (kNumWaves * WaveDisplayCopy::kBytes))),
      jobTable (tableAt (2 * kNumWaves)), editorState (std::make_shared<WaveEditorState>())
{
    for (int i = 0; i < kReserveTables; ++i)
        reserveSpent[i].store (tableAt (2 * kNumWaves + 1 + i), std::memory_order_relaxed);
    subscribe (EventId::ProgramLoaded);
}

WaveProcessor::~WaveProcessor()
{
    // The keeper touches the tables: it leaves this processor first (and ends with the last one).
    if (keeper != nullptr)
    {
        keeperToWake.store (nullptr, std::memory_order_release);
        keeper->leave (*this);
        keeper.reset();
    }
    // The undo histories go with the state, once no pending reset holds it any more; then the
    // renderers from the last to the first.
    for (auto& display : editorState->displays)
        display = nullptr;
    editorState.reset();
    for (int w = kNumWaves; --w >= 0;)
        waves[w].reset();
}

void WaveProcessor::DisplayDeleter::operator() (float* p) const noexcept
{
    ZeroPages::release (p, kNumWaves * WaveDisplayCopy::kBytes);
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
    returnWaitingDisplayPages();
    updateWaves (kWorkPerSample * kIdleSamples);
}

bool WaveProcessor::isRendering() const noexcept
{
    if (jobWave >= 0)
        return true;
    for (int w = 0; w < kNumWaves; ++w)
        if (awaitingTurn[w] || (waves[w] != nullptr && waves[w]->isDirty()))
            return true;
    return false;
}

void WaveProcessor::updateWaves (int64_t budget) noexcept
{
    const int displays =
        (int)std::clamp (budget / (64 * kWorkPerSample), (int64_t)1, (int64_t)kDisplaysPerUpdate);

    // A program's waves play from the block that applies its points.
    const bool programApplied = stagesDue.exchange (false, std::memory_order_acq_rel);
    for (int w = 0; w < kNumWaves; ++w)
    {
        if (waves[w] != nullptr && waves[w]->takeStage (programApplied))
        {
            displaysDue = true;
            if (w == jobWave)
                jobWave = -1; // the stage holds the points the job was behind
            // What the wave waited to render is settled again against the stage's points.
            if (awaitingTurn[w])
            {
                awaitingTurn[w] = false;
                waves[w]->markDirty();
            }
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
    // The work of one display copy is kept for the copies below.
    int visited = 0;
    while (budget > kDisplayWork)
    {
        if (jobWave < 0)
        {
            int found = -1;
            for (; visited < kNumWaves && found < 0; ++visited)
            {
                const int w = nextWave;
                nextWave = (nextWave + 1) % kNumWaves;
                if (awaitingTurn[w])
                    found = w;
            }
            if (found < 0)
                break;
            // Its points are the ones the settling pass found to need rendering: a change since
            // would have been settled again.
            budget -= kListWork;
            awaitingTurn[found] = false;
            Wave& wave = *waves[found];
            // A wave brought into use by the host's automation alone takes a table of the reserve;
            // the keeper makes the rest of its memory resident (without a table ready, its pages
            // are met here).
            if (!wave.isTableResident())
                takeReserveTable (wave);
            if (!wave.isResident() || !renderResidency.isResident())
            {
                residencyWanted.store (true, std::memory_order_release);
                requestMemory();
            }
            wave.readListToRender (job.list);
            job.start (job.list, wave.renderedShape(), scratch,
                       wave.renderTarget (jobTable.load (std::memory_order_relaxed)));
            jobWave = found;
            continue;
        }
        if (waves[jobWave]->renderSome (job, budget))
        {
            WaveSegment* table = jobTable.load (std::memory_order_relaxed);
            waves[jobWave]->commit (job, table);
            jobTable.store (table, std::memory_order_relaxed);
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
    bool full = false;
    bool waiting = false;
    // Once prepared, a copy whose pages are not resident waits for the memory keeper; a processor
    // never prepared (no host processes it) has none, and publishes as it goes.
    const bool onlyResident = keeperStarted.load (std::memory_order_acquire);
    for (; looked < kNumWaves && !full; ++looked)
    {
        auto& wave = waves[nextDisplay];
        nextDisplay = (nextDisplay + 1) % kNumWaves;
        if (wave == nullptr)
            continue;
        if (wave->publishPendingDisplay (onlyResident))
        {
            ++published;
            budget -= kDisplayWork;
            full = published == displays || budget <= 0;
        }
        else if (wave->hasPendingDisplay())
        {
            waiting = true; // its pages are on their way (the keeper)
        }
    }
    // A whole round with room to spare published every copy that was due, but those whose pages
    // are not resident yet.
    displaysDue = full || waiting;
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
        const auto change = wave->beginChange (list);
        // A change to render waits for its turn, within the budget.
        awaitingTurn[w] = change == Wave::Change::Render;
        if (change == Wave::Change::Applied)
            displaysDue = true;
        // Its tables already are its points, or it has none: the job renders what has passed.
        if (change != Wave::Change::Render && w == jobWave)
            jobWave = -1;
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
            pendingProgramDraws[w].store (list.count > 0, std::memory_order_relaxed);
            if (list.count > 0 && wave->playsRenderingOf (list))
            {
                // The wave plays the program's points already (a restored state that differs in
                // other values): nothing to render, and a stage an earlier load left would replace
                // the right tables, so it goes. What the wave reaches stays resident.
                wave->discardStage();
                bringIntoUse (w);
            }
            else if (list.count > 0)
            {
                // The stage's table becomes the wave's, and the stage makes its display copy
                // resident; a later change of the wave renders with the rendering's memory.
                wave->stage (list, loadScratch);
                makeRenderMemoryResident();
            }
            else
            {
                // A wave the program leaves empty needs no tables: an earlier stage goes.
                wave->discardStage();
            }
        }
    }
    programPending.store (!valuesApplied, std::memory_order_release);
}

void WaveProcessor::makeRenderMemoryResident() noexcept
{
    if (renderResidency.isResident())
        return;
    // A job's table exchanged meanwhile is a played table: resident either way.
    renderResidency.makeResident (
        [this]
        {
            WaveSegmentTable::makeResident (jobTable.load (std::memory_order_relaxed));
            scratch.makeResident();
        });
}

void WaveProcessor::takeReserveTable (Wave& wave) noexcept
{
    for (auto i = 0; i < kReserveTables; ++i)
    {
        WaveSegment* table = reserveReady[i].exchange (nullptr, std::memory_order_acq_rel);
        if (table == nullptr)
            continue;
        if (wave.takeResidentTable (table))
            reserveSpent[i].store (table, std::memory_order_release); // the wave's own, for the keeper
        else
            reserveReady[i].store (table, std::memory_order_release);
        break;
    }
    requestMemory();
}

void WaveProcessor::requestMemory() noexcept
{
    keepAsked.store (true, std::memory_order_release);
    if (auto* k = keeperToWake.load (std::memory_order_acquire))
        k->wake();
}

int WaveProcessor::readyReserveTables() const noexcept
{
    int ready = 0;
    for (const auto& slot : reserveReady)
        ready += slot.load (std::memory_order_acquire) != nullptr ? 1 : 0;
    return ready;
}

void WaveProcessor::reachKeeperStep (KeeperStep step) noexcept
{
    if (auto hook = keeperHook.load (std::memory_order_acquire))
        hook (keeperHookContext.load (std::memory_order_relaxed), step);
}

void WaveProcessor::keepMemory() noexcept
{
    // Only ever makes memory resident, so a decision that is stale by the time it is carried out
    // costs memory at most, never a page the audio thread meets: a release overtaking it leaves
    // what it made resident for the next release.
    const bool wanted = prepared.load (std::memory_order_acquire);
    reachKeeperStep (KeeperStep::Decided);
    if (wanted)
    {
        makeRenderMemoryResident();
        // A table in the keeper's hands is in neither slot: the updating thread cannot reach it,
        // and a release does not give it back.
        for (auto& spent : reserveSpent)
            if (WaveSegment* table = spent.exchange (nullptr, std::memory_order_acq_rel))
            {
                WaveSegmentTable::makeResident (table);
                reserveReady[&spent - reserveSpent].store (table, std::memory_order_release);
            }
    }
    // (A wave with a staged rendering brings its table along.)
    if (residencyWanted.exchange (false, std::memory_order_acq_rel))
        for (int w = 0; w < kNumWaves; ++w)
            if (isWaveInUse (w) && !waves[w]->hasStagedRendering())
                bringIntoUse (w);
    reachKeeperStep (KeeperStep::Done);
}

void WaveProcessor::returnReserve() noexcept
{
    for (int i = 0; i < kReserveTables; ++i)
        if (WaveSegment* table = reserveReady[i].exchange (nullptr, std::memory_order_acq_rel))
        {
            WaveSegmentTable::returnPages (table);
            reserveSpent[i].store (table, std::memory_order_release);
        }
}

void WaveProcessor::returnRenderMemory() noexcept
{
    jobWave = -1;
    renderResidency.returnPages (
        [this]
        {
            WaveSegmentTable::returnPages (jobTable.load (std::memory_order_relaxed));
            scratch.returnPages();
        },
        [this]
        {
            WaveSegmentTable::makeResident (jobTable.load (std::memory_order_relaxed));
            scratch.makeResident();
        });
}

void WaveProcessor::returnWaitingDisplayPages() noexcept
{
    if (!anyDisplayPagesWaiting.load (std::memory_order_acquire))
        return;
    anyDisplayPagesWaiting.store (false, std::memory_order_relaxed);
    for (int w = 0; w < kNumWaves; ++w)
        if (displayPagesWaiting[w].exchange (false, std::memory_order_relaxed) && waves[w] != nullptr &&
            !isWaveInUse (w) && !waves[w]->returnDisplayPages())
        {
            displayPagesWaiting[w].store (true, std::memory_order_relaxed);
            anyDisplayPagesWaiting.store (true, std::memory_order_release);
        }
}

void WaveProcessor::bringIntoUse (int w) noexcept
{
    Wave* wave = getWave (w);
    if (wave == nullptr)
        return;
    if (!wave->isResident())
        wave->makeResident();
    makeRenderMemoryResident();
}

void WaveProcessor::settleResidency (bool makeInUseResident, bool trim) noexcept
{
    bool anyInUse = false;
    for (int w = 0; w < kNumWaves; ++w)
    {
        Wave* wave = waves[w].get();
        if (wave == nullptr)
            continue;
        // Swapped-out tables a load left behind go first, whatever the timer did.
        wave->releaseSpentStage();
        if (isWaveInUse (w))
        {
            anyInUse = true;
            // A staged rendering brings its own table along, written, and its display copy.
            if (makeInUseResident && !wave->isResident() && !wave->hasStagedRendering())
                wave->makeResident();
        }
        else if (trim)
        {
            // A wave the queued program leaves empty may still play, or be rendered: it stops now
            // (it plays nothing once the program is applied), and is settled against its points
            // at the next update.
            if (w == jobWave || awaitingTurn[w])
            {
                if (w == jobWave)
                    jobWave = -1;
                awaitingTurn[w] = false;
                wave->markDirty();
            }
            // A display copy the editor was reading at that moment keeps its pages until the idle
            // timer tries again.
            if (!wave->returnPages())
            {
                displayPagesWaiting[w].store (true, std::memory_order_relaxed);
                anyDisplayPagesWaiting.store (true, std::memory_order_release);
            }
        }
    }
    // A prepared processor keeps the rendering's memory whatever its program: the host's
    // automation may draw into an empty wave at any block.
    if (makeInUseResident)
        makeRenderMemoryResident();
    else if (trim && !anyInUse && !prepared.load (std::memory_order_acquire))
        returnRenderMemory();
}

bool WaveProcessor::isWaveInUse (int w) const noexcept
{
    const Wave* wave = getWave (w);
    if (wave == nullptr)
        return false;
    // Until the drain applies a loaded program's values, the waves in use are the program's.
    if (programPending.load (std::memory_order_acquire))
        return pendingProgramDraws[w].load (std::memory_order_relaxed) || wave->hasStagedRendering();
    return wave->isInUse();
}

void WaveProcessor::prepareToPlay()
{
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        prepared.store (true, std::memory_order_release);
        settleResidency (true, true);
        // The zero table a wave plays until it is first rendered is never written: reading each of
        // its pages once maps them.
        const auto* zeros = reinterpret_cast<const volatile unsigned char*> (zeroWaveSegments());
        for (size_t at = 0; at < sizeof (WaveSegment) * kWaveMipTableLength; at += 4096)
            (void)zeros[at];
        // The reserve full and the rendering's memory resident before the first block (once the
        // keeper knows this processor, after the pass it may be making: a pass takes a few
        // milliseconds of page work and never waits for the callback lock).
        if (keeper != nullptr)
            keeper->passNow (*this);
        else
            keepMemory();
    }
    if (keeper == nullptr)
    {
        keeper = MemoryKeeper::share();
        keeper->join (*this);
        keeperToWake.store (keeper.get(), std::memory_order_release);
        keeperStarted.store (true, std::memory_order_release);
    }
    // (The keeper looks again, should it have been at work meanwhile.)
    requestMemory();
}

void WaveProcessor::trimWavesOutOfUse()
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    settleResidency (false, true);
}

void WaveProcessor::releaseResources()
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    prepared.store (false, std::memory_order_release);
    settleResidency (false, true);
    returnReserve();
}

void WaveProcessor::wavePointChanging (int parameterIndex, float value)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    const auto* record = processor.getParameterRecord (parameterIndex);
    if (record == nullptr || record->kind != ParameterKind::WavePoint)
        return;
    // A point comes into being when its Type leaves None (its X and Y are written before it).
    const int w = record->waveIndex;
    const auto& points = store->waves[w].points;
    const auto offset = reinterpret_cast<const char*> (record) - reinterpret_cast<const char*> (points);
    const auto p = offset / (std::ptrdiff_t)sizeof (WavePoint);
    if (p >= 0 && p < kPointsPerWave && record == &points[p].type &&
        stepOfValue (value, record->numSteps) > 0)
        bringIntoUse (w);
}

void WaveProcessor::idleTick()
{
    for (auto& wave : waves)
        if (wave != nullptr)
            wave->releaseSpentStage();
    // Before the first prepare there is no keeper: the timer does its work.
    if (!keeperStarted.load (std::memory_order_acquire))
        keepMemory();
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
        setWave (w, std::make_unique<WaveCubic> (*this, store->waves[w], tableAt (2 * w), tableAt (2 * w + 1),
                                                 displayMemoryOf (w)));
}

} // namespace tw
