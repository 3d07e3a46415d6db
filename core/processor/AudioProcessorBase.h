#pragma once

#include "core/events/EventDispatcher.h"
#include "core/events/EventHandler.h"
#include "core/midi/MidiLearn.h"
#include "core/processor/AudioProcessorMixin.h"
#include "core/processor/CallbackGate.h"
#include "core/processor/HostParameterTable.h"
#include "core/processor/HostValueAnnouncement.h"
#include "core/processor/ParameterRing.h"
#include "core/state/ProgramState.h"
#include "core/waves/WavePositionIndicators.h"
#include "nodes/AudioNode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tw
{

struct TextRequest;

// Who brings a program, which decides whether its values hold host automation back.
enum class ProgramSource
{
    // The user (the editor's preset load, "New") or a program change: like an editor change,
    // each value holds the host's automation of its parameter back for kGuiHoldMs.
    user,
    // Construction and the host's state restore: the host is the source of both the state and
    // its automation, so nothing is held, and automation sent right after it lands at the block
    // where the host puts it, not where the clock says.
    host
};

// Holds the processor's own dispatcher in a base that is built before, and destroyed after,
// the processor's event participant.
struct ProcessorDispatcherHolder
{
    EventDispatcherAudio dispatcher;
};

// Holds the host parameters' memory in a base that is built before, and destroyed after, the
// framework's processor, whose parameter tree destroys the parameters.
struct HostParameterHolder
{
    HostParameterTable hostParameterTable{kNumParameters};
};

// The processor the host drives: identity, channels, the 8405 host parameters, the one program
// and its state blocks, the block loop that cuts every host block into sub-blocks of at most
// kSubBlockSize samples, the transport, and the idle timer that keeps an open editor live while
// the host does not process. It is the root of the node tree.
//
// It may be freed from any thread: its timers and the calls it posts to the message thread run
// inside its callback gate, which the most-derived destructor closes first (forgetQueuedWork).
class AudioProcessorBase : private HostParameterHolder,
                           public juce::AudioProcessor,
                           public AudioNode,
                           protected ProcessorDispatcherHolder,
                           public EventHandler
{
public:
    AudioProcessorBase();
    ~AudioProcessorBase() override;

    // ---- framework operations -------------------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int estimatedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    double getTailLengthSeconds() const override { return 15.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return currentProgram; }
    // The host's controls must show the program it chose, so the host hears of its values.
    void setCurrentProgram (int index) override { applyProgram (index, true); }
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;
    // A program block chosen in the editor (a preset file) becomes the current program, converted
    // from an older version; the host hears of every value that changed. False, with nothing
    // changed, for a block of another size or a newer version.
    bool loadProgramBlock (const void* data, size_t sizeInBytes);

    // ---- parameters by index ----------------------------------------------------------------
    float getParameterValue (int index) const noexcept
    {
        return hostValues[index].load (std::memory_order_relaxed);
    }
    juce::String getParameterNameAt (int index) const;
    juce::String getParameterTextAt (int index) const;
    int getParameterNumSteps (int index) const noexcept;
    ParameterRecord* getParameterRecord (int index) const noexcept { return parameters[index]; }
    HostParameter* getHostParameter (int index) const noexcept { return hostParameterTable.at (index); }

    // The host's setter (any host thread).
    void setParameter (int index, float value);
    // The editor's setters (message thread; a learned controller calls them on the audio thread,
    // where the host notification is deferred to the message thread).
    void setParameterValueFromGui (int index, bool notifyHost, float value);
    void setParameterStepFromGui (int index, int step, bool notifyHost);

    // Applies every queued change. Audio thread at the start of a block; message thread from
    // the idle timer under the callback lock; once on the constructing thread.
    void drainParameterRing();
    // Makes one value effective: the one place where parameter values take effect.
    void applyParameterValue (int index, float value);

    // ---- own hooks --------------------------------------------------------------------------
    // The 50 ms idle timer (message thread), inside the callback gate. It and the processor's
    // other timers sleep while nothing changes (a tick a second, see GatedTimer::setPace): while no
    // editor is attached, the host has not processed for kGuiHoldMs and nothing waits for them.
    virtual void timerCallback();
    // Whether the processor's timers keep their quick pace whatever they find: an editor is
    // attached, or the host processed within the last kGuiHoldMs (message thread).
    bool keepsTimersQuick() const noexcept;
    // The pace of the processor's timers while nothing changes.
    static constexpr int kSleepingTimerMs = 1000;
    // Any thread.
    void startTimer (int intervalMs) { idleTimer.startTimer (intervalMs); }
    void stopTimer() { idleTimer.stopTimer(); }
    bool isTimerRunning() const noexcept { return idleTimer.isTimerRunning(); }
    // Queues every value of the current program for the next drain; once they are applied,
    // announceAppliedProgram posts ProgramLoaded, so its listeners see the program's values.
    virtual void applyProgram (int programIndex, bool notifyHost, ProgramSource source = ProgramSource::user);
    // Message thread (a 50 ms timer of the processor's): posts ProgramLoaded when a drain has
    // applied a loaded program since.
    void announceAppliedProgram();
    virtual void parameterValueChanged (int index, float value) {}
    virtual void parameterStepChanged (int index, int step);
    // Moves the parameters of learned controllers and assigns controllers in learn mode.
    virtual void processMidi (juce::MidiBuffer& midi);
    // The learn events: target selected, learn mode off, assignment removed.
    void handleEvent (const Event& event) override;
    virtual void beginBlock (juce::AudioBuffer<float>& buffer) {}
    virtual void renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset,
                                 int length) = 0;
    virtual void endBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {}
    virtual void storeProgramState();
    // In prepareToPlay, while no block runs: forgets what the blocks played so far left behind
    // (the transport the block loop counted on, and whatever the overrides keep), so that a
    // prepared instance sounds as a new one given the same values.
    virtual void forgetPlayedBlocks();

    // ---- editor state held on the processor side --------------------------------------------
    // The editor attaches when it is built and detaches first thing in its destructor; value
    // application writes the cache and the change ring only while one is attached.
    void attachEditor();
    void detachEditor();
    bool isEditorAttached() const noexcept { return editorAttached.load (std::memory_order_acquire); }
    EditorParameterCache& getEditorCache() noexcept { return *editorCache; }
    EditorChangeRing& getEditorChangeRing() noexcept { return *editorChanges; }
    // Where each wave's oscillator is; the audio thread writes them while an editor is attached.
    const WavePositionIndicators& getWavePositionIndicators() const noexcept { return *wavePositions; }

    // Telling the host about a value takes the framework's listener locks, which the audio thread
    // never waits for: any thread marks the parameter here, and the 50 ms timer on the message
    // thread sends the host the parameter's current value, once per mark.
    void notifyHostLater (int index) noexcept;
    // Any thread: at the timer's next tick the host hears, through the same listener call, of
    // every parameter whose value differs from what it was last told. A program load asks for this
    // in a host that reads the values itself (VST3); only differences are sent.
    void reportChangedValuesToHostLater() noexcept;
    // Message thread (the timer): sends the marked values and, when asked, the changed ones.
    void sendPendingHostNotifications();
    // The value the host was last told of: the last one it set or was sent; until then the value
    // at the end of construction (the wrapper reads every value from the instance).
    float getHostToldValue (int index) const noexcept
    {
        return hostToldValues[index].load (std::memory_order_relaxed);
    }

    // An LV2 host reads no value from the instance: it shows what the plug-in's output port tells
    // it, starting from 0.0 or the description's defaults. A new instance, a restored state and a
    // program load ask for every value to be announced; the LV2 entry sends the announcement after
    // each run, as its output port has room (audio thread, the one consumer).
    HostValueAnnouncement& getHostValueAnnouncement() noexcept { return hostAnnouncement; }

    // The wave editor's state, kept here so it outlives the editor window (message thread).
    WaveEditorState* getWavePoints() const
    {
        return waveProcessor != nullptr ? waveProcessor->getWavePoints() : nullptr;
    }

    const PluginState& getPluginState() const noexcept { return pluginState; }
    bool isModified() const noexcept { return modified.load (std::memory_order_relaxed); }
    bool isInitialised() const noexcept { return initialised.load (std::memory_order_relaxed); }
    EventDispatcherAudio& getDispatcher() noexcept { return dispatcher; }
    const MidiLearn& getMidiLearn() const noexcept { return midiLearn; }
    uint32_t getHoldUntil (int index) const noexcept
    {
        return holdUntil[index].load (std::memory_order_relaxed);
    }
    bool hasPendingChanges() const noexcept { return !parameterRing->isEmpty(); }

    // The clock of holds and of the idle timer: the framework's approximate millisecond
    // counter, unless a test installs its own (before it builds a processor).
    using MillisecondClock = uint32_t (*)();
    static void setMillisecondClock (MillisecondClock clock) noexcept;
    static uint32_t currentMilliseconds() noexcept;

    // Work for the message thread (posted calls, timers of the processor's parts) runs inside this
    // gate: once it is closed the processor is on its way out and must not be touched.
    const std::shared_ptr<CallbackGate>& getCallbackGate() const noexcept { return callbackGate; }

    // ---- registration (construction only) ---------------------------------------------------
    // Appends count placeholders at the next indices, each titled "X (Reserved N)" with its index N.
    void addReservedParameters (int count);
    // Names a record of the store and enters it in the parameter table at the next index.
    ParameterRecord* registerRecord (ParameterRecord& record, const juce::String& name,
                                     ParameterKind kind = ParameterKind::Normal);
    int getRegisteredCount() const noexcept { return registeredCount; }

protected:
    // Work queued for the message thread finds no processor from now on, and work under way on
    // another thread has ended; the most-derived destructor calls this first, before any of its
    // members go.
    void forgetQueuedWork() noexcept;

    // Fills the attached editor's cache and change ring with every parameter that is not reserved.
    void fillEditorCache();
    // Replaces the current program with a checked block and makes it the live settings.
    void restoreProgram (const ProgramState& program);
    // Construction, once the start program is applied: decides what the host is taken to know
    // (see getHostToldValue).
    void beginHostValueTracking();

    PluginState pluginState;
    int currentProgram = 0;
    std::atomic<bool> modified{false};
    // Set by the drain that applied the last value of a loaded program (any thread); the
    // announcer then posts ProgramLoaded on the message thread.
    std::atomic<bool> programApplied{false};
    // Every value of the loaded program is applied: the announcer and the wave processor hear it.
    void markProgramApplied() noexcept;
    // Built first and closed first of all (see forgetQueuedWork).
    const std::shared_ptr<CallbackGate> callbackGate = std::make_shared<CallbackGate>();
    // The idle timer (timerCallback).
    GatedTimer idleTimer{callbackGate, [this] { timerCallback(); }};
    // Ticks every 50 ms on the message thread, apart from the idle timer, whose block work must
    // not allocate or lock: ProgramLoaded's listeners may do both.
    GatedTimer programAnnouncer{callbackGate, [this] { announceAppliedProgram(); }};
    std::atomic<uint32_t> lastBlockTime{0};
    std::atomic<bool> blockSeen{false};
    // The host may be processing: a block came since the last prepare, and no release since.
    std::atomic<bool> processingSincePrepare{false};
    // A program that takes the place of another while the host does not process (a session's
    // state restored between the prepare and the first block): the pages of the waves it leaves out
    // of use go back at once, as a prepare would do.
    void settleResidencyWhileIdle();
    std::atomic<bool> initialised{false};
    // The start program's waves are neither staged nor rendered yet (see applyProgram).
    std::atomic<bool> startWavesPending{false};
    NodeArray<std::atomic<float>> hostValues;
    int registeredCount = 0;

    std::unique_ptr<AudioProcessorMixin> waveProcessor;
    std::unique_ptr<AudioProcessorMixin> midiPorts;

    ParameterRecord* parameters[kNumParameters]{};
    std::vector<std::unique_ptr<ParameterRecord>> reservedRecords;

    // Controller assignments: they live as long as the processor, not in a program or preset.
    MidiLearn midiLearn;
    // Written by the product's render step on the audio thread, read by the editor's wave views.
    NodeBox<WavePositionIndicators> wavePositions = makeInNodeMemory<WavePositionIndicators>();

private:
    bool pushChange (const ParameterChange& change) noexcept;
    void discardQueuedChanges();
    void notifyHost (int index, float value);

    // Everything the block's drain and value application write lives in node memory, like the
    // processor itself (AudioNode), out of the host's child processes.
    NodeBox<ParameterRing> parameterRing;
    NodeArray<std::atomic<uint32_t>> holdUntil;
    // Host changes that found the ring full: applied by the next drain, never lost.
    NodeArray<std::atomic<bool>> pendingHostChange;
    std::atomic<int> pendingHostCount{0};
    // The drain's set of held indices, as one flag per parameter scanned in ascending order.
    NodeArray<bool> heldInDrain;
    // Only one thread consumes the ring at a time: the drain, or a program load's discard.
    std::atomic_flag ringConsumerBusy = ATOMIC_FLAG_INIT;

    NodeBox<EditorParameterCache> editorCache;
    NodeBox<EditorChangeRing> editorChanges;
    std::atomic<bool> editorAttached{false};
    NodeArray<std::atomic<bool>> hostNotifyPending;
    std::atomic<bool> anyHostNotifyPending{false};
    NodeArray<std::atomic<float>> hostToldValues;
    std::atomic<bool> hostReportPending{false};
    HostValueAnnouncement hostAnnouncement;
    // LV2 hosts learn values only from the plug-in's output port and read nothing back after a
    // restore; the other wrappers read every value.
    bool hostLearnsValuesOnlyFromAnnouncements() const noexcept { return wrapperType == wrapperType_LV2; }
    // What the host now shows is the instance's own values (the wrapper has just read them).
    void takeHostValuesAsTold() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorBase)
};

} // namespace tw
