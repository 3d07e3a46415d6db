#include "core/processor/AudioProcessorBase.h"

#include "core/processor/HostParameter.h"
#include "core/state/BuiltInPrograms.h"
#include "core/waves/WaveProcessor.h"

#include <cmath>
#include <thread>

namespace tw
{

namespace
{
// A hold is at most kGuiHoldMs in the future, so comparing by the unsigned distance keeps
// working when the 32-bit millisecond counter wraps (every 49.7 days).
bool isHeld (uint32_t holdUntilMs, uint32_t nowMs) noexcept
{
    const uint32_t remaining = holdUntilMs - nowMs;
    return remaining != 0 && remaining <= kGuiHoldMs;
}

float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

AudioProcessorBase::AudioProcessorBase()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      AudioNode (nullptr), EventHandler (dispatcher), hostValues (kNumParameters),
      parameterRing (makeInNodeMemory<ParameterRing>()), holdUntil (kNumParameters),
      pendingHostChange (kNumParameters), heldInDrain (kNumParameters),
      editorCache (makeInNodeMemory<EditorParameterCache>()),
      editorChanges (makeInNodeMemory<EditorChangeRing>()), hostNotifyPending (kNumParameters),
      hostToldValues (kNumParameters)
{
    for (int i = 0; i < kNumParameters; ++i)
    {
        hostValues[i].store (0.0f, std::memory_order_relaxed);
        holdUntil[i].store (0, std::memory_order_relaxed);
        pendingHostChange[i].store (false, std::memory_order_relaxed);
        heldInDrain[i] = false;
        hostNotifyPending[i].store (false, std::memory_order_relaxed);
        hostToldValues[i].store (initValue (i), std::memory_order_relaxed);
    }

    // The start program; a built-in block that does not load leaves the zero program.
    juce::MemoryBlock start;
    writeStartPluginState (start);
    readPluginState (start.getData(), start.getSize(), pluginState);

    store->wetBlock.active = true;

    // The framework's tree owns each parameter; their memory is the table's.
    for (int i = 0; i < kNumParameters; ++i)
        addParameter (hostParameterTable.emplace (*this));

    subscribe (EventId::MidiLearnTargetSelected);
    subscribe (EventId::MidiAssignmentRemoved);
    subscribe (EventId::MidiLearnOff);
    idleTimer.setPace (kSleepingTimerMs,
                       [this]
                       {
                           return keepsTimersQuick() || hasPendingChanges() ||
                                  anyHostNotifyPending.load (std::memory_order_relaxed) ||
                                  hostReportPending.load (std::memory_order_relaxed) ||
                                  startWavesPending.load (std::memory_order_relaxed);
                       });
    programAnnouncer.setPace (
        kSleepingTimerMs,
        [this] { return keepsTimersQuick() || programApplied.load (std::memory_order_relaxed); });
    programAnnouncer.startTimer (50);
}

bool AudioProcessorBase::keepsTimersQuick() const noexcept
{
    return isEditorAttached() ||
           (blockSeen.load (std::memory_order_relaxed) &&
            currentMilliseconds() - lastBlockTime.load (std::memory_order_relaxed) <= kGuiHoldMs);
}

AudioProcessorBase::~AudioProcessorBase()
{
    forgetQueuedWork();
    programAnnouncer.stopTimer();
    stopTimer();
    reservedRecords.clear();
    midiPorts.reset();
    waveProcessor.reset();
}

void AudioProcessorBase::forgetQueuedWork() noexcept
{
    callbackGate->close();
}

// ---- identity and channels ----------------------------------------------------------------

const juce::String AudioProcessorBase::getName() const
{
    return "Tarnwhistler3";
}

bool AudioProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.inputBuses.size() == 1 && layouts.outputBuses.size() == 1;
}

const juce::String AudioProcessorBase::getInputChannelName (int index) const
{
    return juce::String (index + 1);
}

const juce::String AudioProcessorBase::getOutputChannelName (int index) const
{
    return juce::String (index + 1);
}

namespace
{
uint32_t frameworkMilliseconds()
{
    return juce::Time::getApproximateMillisecondCounter();
}

std::atomic<AudioProcessorBase::MillisecondClock> millisecondClock{&frameworkMilliseconds};
} // namespace

void AudioProcessorBase::setMillisecondClock (MillisecondClock clock) noexcept
{
    millisecondClock.store (clock != nullptr ? clock : &frameworkMilliseconds);
}

uint32_t AudioProcessorBase::currentMilliseconds() noexcept
{
    return millisecondClock.load (std::memory_order_relaxed)();
}

// ---- block loop ---------------------------------------------------------------------------

void AudioProcessorBase::prepareToPlay (double sampleRate, int)
{
    if (std::isfinite (sampleRate) && sampleRate > 0.0)
        tables->setSampleRate (sampleRate);
    forgetPlayedBlocks();
    // The start program's waves, unless an update has rendered them since.
    if (waveProcessor != nullptr && startWavesPending.exchange (false, std::memory_order_relaxed))
        waveProcessor->programLoading (pluginState.program, true); // applied at construction
    // Every page the block loop's wave update touches for the waves in use (those of a program
    // whose values are still queued, if one is), before the first block; the pages of the other
    // waves go back to the system.
    if (waveProcessor != nullptr)
        waveProcessor->prepareToPlay();
    processingSincePrepare.store (false, std::memory_order_release);
    // Blocks may follow: host notifications and announcements go out at the quick pace.
    idleTimer.wake();
    programAnnouncer.wake();
    post (ActionEvent (EventId::ProcessingPrepared));
}

void AudioProcessorBase::forgetPlayedBlocks()
{
    tables->bpm = 120.0;
    tables->ppqPosition = 0.0;
    tables->timeInSeconds = 0.0;
}

void AudioProcessorBase::releaseResources()
{
    // The pages of waves out of use go back to the system while the audio thread cannot use them.
    processingSincePrepare.store (false, std::memory_order_release);
    if (waveProcessor != nullptr)
        waveProcessor->releaseResources();
    post (ActionEvent (EventId::ProcessingReleased));
}

void AudioProcessorBase::settleResidencyWhileIdle()
{
    if (waveProcessor == nullptr || processingSincePrepare.load (std::memory_order_acquire))
        return;
    // Taken without waiting, as the idle timer takes it: a host that has begun to process meanwhile
    // keeps the lock, and the waves' memory waits for the next prepare or release.
    const juce::ScopedTryLock lock (getCallbackLock());
    if (!lock.isLocked() || processingSincePrepare.load (std::memory_order_acquire))
        return;
    if (auto* waves = dynamic_cast<WaveProcessor*> (waveProcessor.get()))
        waves->trimWavesOutOfUse();
    else
        waveProcessor->releaseResources();
}

void AudioProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    lastBlockTime.store (currentMilliseconds(), std::memory_order_relaxed);
    blockSeen.store (true, std::memory_order_relaxed);
    processingSincePrepare.store (true, std::memory_order_release);

    drainParameterRing();

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            // A broken host tempo (non-finite or not positive) is ignored.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite (*bpm) && *bpm > 0.0)
                tables->bpm = *bpm;
            if (position->getIsPlaying())
            {
                if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite (*ppq))
                    tables->ppqPosition = *ppq;
                if (const auto seconds = position->getTimeInSeconds(); seconds && std::isfinite (*seconds))
                    tables->timeInSeconds = *seconds;
            }
        }
        else
        {
            tables->bpm = 120.0;
        }
    }
    else
    {
        tables->bpm = 120.0;
    }

    // The host's MIDI, or a buffer of the MIDI ports' own with their input merged in: the host's
    // buffer is never grown here, since growing it would allocate.
    juce::MidiBuffer& blockMidi = midiPorts != nullptr ? midiPorts->processMidiIn (midi) : midi;
    processMidi (blockMidi);
    if (waveProcessor != nullptr)
    {
        // A block before any prepare or timer tick (hosts always prepare first) renders the start
        // program's waves like any changed wave, within the block's budget.
        if (startWavesPending.load (std::memory_order_relaxed))
            startWavesPending.store (false, std::memory_order_relaxed);
        waveProcessor->updateBlock (buffer);
    }
    beginBlock (buffer);

    const int numSamples = buffer.getNumSamples();
    for (int offset = 0; offset < numSamples; offset += kSubBlockSize)
    {
        const int length = juce::jmin (kSubBlockSize, numSamples - offset);
        renderSubBlock (buffer, blockMidi, offset, length);
        tables->ppqPosition += tables->bpm * (double)length / (60.0 * tables->sampleRate);
        tables->timeInSeconds += (double)length / tables->sampleRate;
    }

    if (midiPorts != nullptr)
        midiPorts->processMidiOut (buffer, midi);
    endBlock (buffer, midi);
}

void AudioProcessorBase::timerCallback()
{
    sendPendingHostNotifications();
    if (waveProcessor != nullptr)
        waveProcessor->idleTick();

    const uint32_t now = currentMilliseconds();
    if (blockSeen.load (std::memory_order_relaxed) &&
        now - lastBlockTime.load (std::memory_order_relaxed) <= kGuiHoldMs)
        return; // the host is processing: the block loop does the work

    if (isNonRealtime())
        return;

    const juce::ScopedTryLock lock (getCallbackLock());
    if (!lock.isLocked())
        return;

    drainParameterRing();
    if (waveProcessor != nullptr)
    {
        // The start program's waves are staged here when the timer comes before the first
        // prepare, so the first block plays them whole however many ticks came before it.
        if (startWavesPending.exchange (false, std::memory_order_relaxed))
            waveProcessor->programLoading (pluginState.program, true);
        waveProcessor->idleUpdate();
    }
}

// ---- parameters ---------------------------------------------------------------------------

juce::String AudioProcessorBase::getParameterNameAt (int index) const
{
    if (index < 0 || index >= kNumParameters || parameters[index] == nullptr)
        return {};
    return juce::String (parameters[index]->name);
}

juce::String AudioProcessorBase::getParameterTextAt (int index) const
{
    return juce::String (getParameterValue (index), 2);
}

int AudioProcessorBase::getParameterNumSteps (int index) const noexcept
{
    if (index < 0 || index >= kNumParameters || parameters[index] == nullptr)
        return 0;
    return parameters[index]->numSteps;
}

bool AudioProcessorBase::pushChange (const ParameterChange& change) noexcept
{
    return parameterRing->push (change);
}

void AudioProcessorBase::notifyHost (int index, float value)
{
    hostToldValues[index].store (value, std::memory_order_relaxed);
    if (auto* parameter = hostParameterTable.at (index))
        parameter->sendValueChangedMessageToListeners (value);
}

void AudioProcessorBase::notifyHostLater (int index) noexcept
{
    if (index < 0 || index >= kNumParameters)
        return;
    hostNotifyPending[index].store (true, std::memory_order_relaxed);
    anyHostNotifyPending.store (true, std::memory_order_release);
}

void AudioProcessorBase::reportChangedValuesToHostLater() noexcept
{
    hostReportPending.store (true, std::memory_order_release);
}

void AudioProcessorBase::sendPendingHostNotifications()
{
    const bool reportChanged = hostReportPending.exchange (false, std::memory_order_acquire);
    const bool anyMarked = anyHostNotifyPending.exchange (false, std::memory_order_acquire);
    if (!reportChanged && !anyMarked)
        return;
    // A mark set after its place was passed raises the flag again and is sent next time.
    for (int i = 0; i < kNumParameters; ++i)
    {
        const bool marked = anyMarked && hostNotifyPending[i].exchange (false, std::memory_order_relaxed);
        const float value = getParameterValue (i);
        if (marked || (reportChanged && value != hostToldValues[i].load (std::memory_order_relaxed)))
            notifyHost (i, value);
    }
}

void AudioProcessorBase::takeHostValuesAsTold() noexcept
{
    hostReportPending.store (false, std::memory_order_relaxed);
    for (int i = 0; i < kNumParameters; ++i)
        hostToldValues[i].store (getParameterValue (i), std::memory_order_relaxed);
}

void AudioProcessorBase::beginHostValueTracking()
{
    // An LV2 host shows 0.0 or the defaults until it hears otherwise.
    if (hostLearnsValuesOnlyFromAnnouncements())
        hostAnnouncement.request();
    else
        takeHostValuesAsTold();
}

void AudioProcessorBase::setParameter (int index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;

    const float v = juce::jlimit (0.0f, 1.0f, finiteOrZero (value));
    const bool ready = initialised.load (std::memory_order_acquire);
    hostToldValues[index].store (v, std::memory_order_relaxed); // the host shows what it set

    // Offline, a change applies at once, unless changes wait in the ring (a restored state's
    // values, say): it then queues behind them, so the block hears it over them as it would in
    // real time, instead of the older values overwriting it at the block's drain.
    if (!ready || (isNonRealtime() && parameterRing->isEmpty()))
    {
        if (ready && v == hostValues[index].load (std::memory_order_relaxed))
            return;
        hostValues[index].store (v, std::memory_order_relaxed);
        applyParameterValue (index, v);
        return;
    }

    if (v == hostValues[index].load (std::memory_order_relaxed))
        return;
    hostValues[index].store (v, std::memory_order_relaxed);

    if (!pushChange ({index, ParameterChangeKind::Host, 0.0f}))
    {
        // The ring is full: applying here would race the audio thread's drain, so the change
        // waits as a pending flag that the next drain turns into an application.
        if (!pendingHostChange[index].exchange (true, std::memory_order_acq_rel))
            pendingHostCount.fetch_add (1, std::memory_order_release);
    }
}

void AudioProcessorBase::setParameterValueFromGui (int index, bool notify, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    value = finiteOrZero (value);
    // A point the editor draws into an empty wave: what the wave reaches is made resident before
    // the audio thread can render it. (A learned controller moves no wave point, and on the audio
    // thread nothing would be made resident anyway.)
    if (waveProcessor != nullptr && parameters[index] != nullptr &&
        parameters[index]->kind == ParameterKind::WavePoint &&
        juce::MessageManager::existsAndIsCurrentThread())
        waveProcessor->wavePointChanging (index, value);
    holdUntil[index].store (currentMilliseconds() + kGuiHoldMs, std::memory_order_relaxed);
    hostValues[index].store (value, std::memory_order_relaxed);
    pushChange ({index, ParameterChangeKind::Gui, value});
    if (!notify)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
        notifyHost (index, value);
    else
        notifyHostLater (index);
}

void AudioProcessorBase::setParameterStepFromGui (int index, int step, bool notify)
{
    if (index < 0 || index >= kNumParameters || parameters[index] == nullptr)
        return;
    const int n = parameters[index]->numSteps;
    const float value = n > 0 ? valueOfStep (step, n) : 0.0f;
    setParameterValueFromGui (index, notify, value);
}

void AudioProcessorBase::drainParameterRing()
{
    if (ringConsumerBusy.test_and_set (std::memory_order_acquire))
        return; // a program load is discarding the queue; its values follow at the next drain

    if (pendingHostCount.load (std::memory_order_acquire) > 0)
    {
        for (int i = 0; i < kNumParameters; ++i)
        {
            if (pendingHostChange[i].exchange (false, std::memory_order_acq_rel))
            {
                pendingHostCount.fetch_sub (1, std::memory_order_relaxed);
                if (!pushChange ({i, ParameterChangeKind::Host, 0.0f}))
                    applyParameterValue (i, hostValues[i].load (std::memory_order_relaxed));
            }
        }
    }

    if (!parameterRing->isEmpty())
    {
        const uint32_t now = currentMilliseconds();
        bool anyHeld = false;

        // Only what is queued when the drain starts is taken, so the re-queued held changes
        // below wait for the next drain.
        for (uint32_t remaining = parameterRing->size(); remaining > 0; --remaining)
        {
            ParameterChange change;
            if (!parameterRing->pop (change))
                break;
            const int i = change.index;
            if (change.kind == ParameterChangeKind::ProgramApplied)
            {
                // Every value of the program came before this entry and is applied now.
                markProgramApplied();
                continue;
            }
            if (change.kind == ParameterChangeKind::Gui)
            {
                heldInDrain[i] = false; // an editor change overrides a host change held in this drain
                // While the change holds the host back, the host sees its value. A change that
                // holds nothing (a restored state's) must not put its older value back over a host
                // change made since (automation right after the restore): the host change queued
                // behind it applies the host's value.
                const uint32_t holdEnd = holdUntil[i].load (std::memory_order_relaxed);
                if (isHeld (holdEnd, now))
                    hostValues[i].store (change.value, std::memory_order_relaxed);
                applyParameterValue (i, change.value);
            }
            else if (!isHeld (holdUntil[i].load (std::memory_order_relaxed), now))
            {
                applyParameterValue (i, hostValues[i].load (std::memory_order_relaxed));
            }
            else
            {
                heldInDrain[i] = true;
                anyHeld = true;
            }
        }

        if (anyHeld)
        {
            for (int i = 0; i < kNumParameters; ++i)
            {
                if (heldInDrain[i])
                {
                    heldInDrain[i] = false;
                    pushChange ({i, ParameterChangeKind::Host, 0.0f});
                }
            }
        }
    }

    ringConsumerBusy.clear (std::memory_order_release);
}

void AudioProcessorBase::discardQueuedChanges()
{
    // The audio thread never waits for this: its drain skips a block while a discard runs.
    while (ringConsumerBusy.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();
    ParameterChange change;
    while (parameterRing->pop (change))
    {
    }
    ringConsumerBusy.clear (std::memory_order_release);
}

void AudioProcessorBase::applyParameterValue (int index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    ParameterRecord* r = parameters[index];
    if (r == nullptr || r->kind == ParameterKind::Reserved)
        return;

    value = finiteOrZero (value);
    const int n = r->numSteps;
    const bool ready = initialised.load (std::memory_order_relaxed);

    if (ready)
    {
        if (n > 0 ? stepOfValue (value, n) == stepOfValue (r->get(), n) : value == r->getBase())
            return;
    }

    int step = 0;
    if (n > 0)
    {
        step = stepOfValue (value, n);
        r->set (valueOfStep (step, n));
        parameterStepChanged (index, step);
    }
    else
    {
        const float clamped = juce::jlimit (0.0f, 1.0f, value);
        r->baseValue.store (clamped, std::memory_order_relaxed);
        r->set (clamped);
        parameterValueChanged (index, value);
    }

    if (r->kind == ParameterKind::WavePoint && waveProcessor != nullptr)
        waveProcessor->parameterChanged (index);

    if (editorAttached.load (std::memory_order_acquire))
    {
        if (n > 0)
            editorCache->setStep (index, step);
        else
            editorCache->setValue (index, value);
        editorChanges->push (index);
    }

    if (!modified.load (std::memory_order_relaxed) &&
        value != juce::jlimit (0.0f, 1.0f, pluginState.program.valueAt (index)))
    {
        modified.store (true, std::memory_order_relaxed);
        post (ActionEvent (EventId::ProgramModified));
    }
}

void AudioProcessorBase::parameterStepChanged (int index, int step)
{
    if (midiPorts != nullptr)
        midiPorts->parameterStepChanged (index, step);
}

// ---- MIDI learn ---------------------------------------------------------------------------

void AudioProcessorBase::processMidi (juce::MidiBuffer& midi)
{
    midiLearn.processMidi (midi, *this);
}

void AudioProcessorBase::handleEvent (const Event& event)
{
    midiLearn.handleEvent (event);
}

// ---- programs and state -------------------------------------------------------------------

void AudioProcessorBase::applyProgram (int programIndex, bool notify, ProgramSource source)
{
    if (programIndex != 0)
        return;

    // The program's waves are rendered before its values are queued: the block that applies
    // them swaps the tables in instead of rendering them. The start program's wait for the first
    // prepareToPlay, so an instance that a host only inspects (a scan, a description, the first
    // of the two an LV2 host builds) never renders them.
    if (waveProcessor != nullptr)
    {
        const bool constructing = !initialised.load (std::memory_order_relaxed);
        startWavesPending.store (constructing, std::memory_order_relaxed);
        if (!constructing)
            waveProcessor->programLoading (pluginState.program);
    }

    discardQueuedChanges();
    currentProgram = 0;

    // A hold that ends now holds nothing, and ends any hold an earlier editor change left: the
    // program replaces those values too.
    const uint32_t now = currentMilliseconds();
    const uint32_t holdEnd = source == ProgramSource::user ? now + kGuiHoldMs : now;
    for (int i = 0; i < kNumParameters; ++i)
    {
        const float v = juce::jlimit (0.0f, 1.0f, finiteOrZero (pluginState.program.valueAt (i)));
        holdUntil[i].store (holdEnd, std::memory_order_relaxed);
        hostValues[i].store (v, std::memory_order_relaxed);
        pushChange ({i, ParameterChangeKind::Gui, v});
    }
    // An LV2 host is told every value (it may show anything until then). Another host hears of
    // the values that changed from the timer, on the message thread: this may run on a host thread
    // inside a state restore, and most values usually stay as they were.
    if (notify)
    {
        if (hostLearnsValuesOnlyFromAnnouncements())
            hostAnnouncement.request();
        else
            reportChangedValuesToHostLater();
    }
    // The timers take up their quick pace: the values wait for a drain, the program to be announced.
    idleTimer.wake();
    programAnnouncer.wake();

    // ProgramLoaded waits for the drain that applies these values: its listeners (the undo
    // histories, the wave editors' selections) must see the program, not the one before it.
    // The discard above took any earlier load's mark with it; this one replaces it.
    programApplied.store (false, std::memory_order_relaxed);
    if (!pushChange ({0, ParameterChangeKind::ProgramApplied, 0.0f}))
        markProgramApplied();

    post (StringEvent (EventId::ProgramNameChanged, getProgramName (0)));
    modified.store (false, std::memory_order_relaxed);

    // Not at construction: the start program's waves wait for the first prepare.
    if (initialised.load (std::memory_order_relaxed))
        settleResidencyWhileIdle();
}

void AudioProcessorBase::markProgramApplied() noexcept
{
    programApplied.store (true, std::memory_order_release);
    // The program's staged waves play from the same block as its values.
    if (waveProcessor != nullptr)
        waveProcessor->programApplied();
}

void AudioProcessorBase::announceAppliedProgram()
{
    if (programApplied.exchange (false, std::memory_order_acq_rel))
        post (StringEvent (EventId::ProgramLoaded, {}));
}

const juce::String AudioProcessorBase::getProgramName (int index)
{
    if (index != 0)
        return {};
    return pluginState.program.getName();
}

void AudioProcessorBase::changeProgramName (int index, const juce::String& name)
{
    if (index != 0)
        return;
    pluginState.program.setName (name);
    post (StringEvent (EventId::ProgramNameChanged, pluginState.program.getName()));
}

void AudioProcessorBase::storeProgramState()
{
    for (int i = 0; i < kNumParameters; ++i)
        pluginState.program.setValueAt (i, getParameterValue (i));
}

void AudioProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    storeProgramState();
    writePluginState (pluginState, destData);
}

void AudioProcessorBase::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    storeProgramState();
    writeProgramState (pluginState.program, destData);
}

void AudioProcessorBase::restoreProgram (const ProgramState& program)
{
    copyProgramState (program, pluginState.program);
    applyProgram (0, true, ProgramSource::host);
    // Only an LV2 host needs the announcement: the other wrappers read every value after a restore.
    if (!hostLearnsValuesOnlyFromAnnouncements())
        takeHostValuesAsTold();
    updateHostDisplay (ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
}

void AudioProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    // A saved session reloads with its settings, older formats converted; a block of any other
    // size or version is refused and changes nothing.
    if (sizeInBytes <= 0)
        return;
    auto restored = std::make_unique<PluginState>();
    if (upgradePluginState (data, (size_t)sizeInBytes, *restored))
        restoreProgram (restored->program);
}

void AudioProcessorBase::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;
    auto restored = std::make_unique<ProgramState>();
    if (upgradeProgramState (data, (size_t)sizeInBytes, *restored))
        restoreProgram (*restored);
}

bool AudioProcessorBase::loadProgramBlock (const void* data, size_t sizeInBytes)
{
    auto loaded = std::make_unique<ProgramState>();
    if (!upgradeProgramState (data, sizeInBytes, *loaded))
        return false;
    // Unlike a host's restore, the host has read nothing: applying with notification tells it
    // of each value that differs from what it shows.
    copyProgramState (*loaded, pluginState.program);
    applyProgram (0, true, ProgramSource::user);
    return true;
}

// ---- registration -------------------------------------------------------------------------

void AudioProcessorBase::addReservedParameters (int count)
{
    for (int c = 0; c < count && registeredCount < kNumParameters; ++c)
    {
        auto record = std::make_unique<ParameterRecord>();
        record->kind = ParameterKind::Reserved;
        record->name = reservedParameterName (registeredCount);
        record->index = registeredCount;
        parameters[registeredCount++] = record.get();
        reservedRecords.push_back (std::move (record));
    }
}

ParameterRecord* AudioProcessorBase::registerRecord (ParameterRecord& record, const juce::String& name,
                                                     ParameterKind kind)
{
    jassert (registeredCount < kNumParameters);
    if (registeredCount >= kNumParameters)
        return nullptr;
    record.name = name.toStdString();
    record.kind = kind;
    record.index = registeredCount;
    parameters[registeredCount++] = &record;
    return &record;
}

// ---- editor -------------------------------------------------------------------------------

void AudioProcessorBase::attachEditor()
{
    // Indices pushed for an editor that has closed since (a program load just before the window
    // closed leaves thousands) would otherwise crowd out the full set pushed below. Nobody reads
    // the ring while no editor is attached, so the message thread may drain it here.
    int32_t stale = 0;
    while (editorChanges->pop (stale))
    {
    }

    editorAttached.store (true, std::memory_order_release);
    fillEditorCache();
    idleTimer.wake();
    programAnnouncer.wake();
}

void AudioProcessorBase::detachEditor()
{
    editorAttached.store (false, std::memory_order_release);
}

void AudioProcessorBase::fillEditorCache()
{
    for (int i = 0; i < kNumParameters; ++i)
    {
        const ParameterRecord* r = parameters[i];
        if (r == nullptr || r->kind == ParameterKind::Reserved)
            continue;
        if (r->numSteps > 0)
            editorCache->setStep (i, r->getStep());
        else
            editorCache->setValue (i, r->getBase());
        editorChanges->push (i);
    }
}

} // namespace tw
