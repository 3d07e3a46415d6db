/*
 * Tests OscilloscopeProcessor, the scope feed of a notes processor. It has three traces, each of
 * four PortViewBuffers (left and right, input and output), and each trace is driven by a
 * WaveOscillator set as its source. captureInput and captureOutput record a range of samples into
 * columns, and the sweep rate follows the source. Synchronised buffers put the sweep at the column
 * of the source's phase, while free-running buffers keep their own position. Further tests cover
 * freezing, removing the editor, note restarts by speed type, channel layouts and changes made
 * from a second thread during capture.
 */
#include "NotesBaseSupport.h"

#include "core/scope/OscilloscopeProcessor.h"
#include "dsp/WaveOscillator.h"

#include <atomic>
#include <climits>
#include <set>
#include <thread>

namespace tw::test
{
namespace
{

// An LFO oscillator with parameter records of its own, as the tone would build it.
struct Lfo
{
    // The oscillator gets pointers to the records below. It is declared last, so those records are
    // constructed before its constructor runs.
    explicit Lfo (AudioNode& parent, LfoSpeedType type = LfoSpeedType::BeatRetrig, int loopStep = 6)
        : oscillator (&parent, &loopLength, &speed, &speedType, &shape, &parent.store->oscillatorQuality,
                      nullptr, &output)
    {
        setType (type);
        loopLength.set (valueOfStep (loopStep, kNumLoopLengths));
    }

    void setType (LfoSpeedType type) { speedType.set (valueOfStep ((int)type, kNumLfoSpeedTypes)); }

    ParameterRecord loopLength{kNumLoopLengths};
    ParameterRecord speed;
    ParameterRecord speedType{kNumLfoSpeedTypes};
    WaveShape shape;
    ModulationSignal output;
    WaveOscillator oscillator;
};

// A notes processor that also accepts mono buses, so that a one-channel input can be tried.
class AnyLayoutProcessor : public NotesTestProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Up to two channels in and out are allowed, so layouts with one input or one output
        // channel can be set in a test.
        return layouts.getMainInputChannels() <= 2 && layouts.getMainOutputChannels() <= 2;
    }
};

// Columns per sample of a 900-column buffer sweeping at the given rate, at 44100 Hz (the
// samples per column are worked out in single precision first).
double columnsPerSample (float rate)
{
    // For rate 2, one sweep takes 0.5 s, which is about 24.5 samples per column, or about 0.0408
    // columns per sample. So 11025 samples cover about 450 columns, half the width.
    return 1.0 / ((double)((1.0f / rate) / 900.0f) * 44100.0);
}

// The real oscilloscope feed on a notes processor with an editor attached (the feed records only
// while one is); at 120 bpm a loop of 1/4 (step 6) is 2 Hz.
class ScopeFixture : public ::testing::Test
{
protected:
    // The members are built in declaration order: processor, then the scope on it, then the three
    // Lfo sources on it.
    ScopeFixture()
        : scope (std::make_unique<OscilloscopeProcessor> (processor)), lfos{Lfo (processor), Lfo (processor),
                                                                            Lfo (processor)}
    {
        // Trace t is driven by lfos[t].
        for (int t = 0; t < 3; ++t)
            scope->setTraceSource (t, &lfos[t].oscillator);
        processor.attachEditor();
    }

    // Posts an action on the processor's dispatcher, the same way the editor side sends scope
    // commands.
    void post (EventId id) { processor.getDispatcher().post (ActionEvent (id), false); }

    // One rendered range as the notes layer drives it: input capture, the voices (which leave
    // the audio alone here, so the output equals the input), output capture.
    void captureRange (juce::AudioBuffer<float>& buffer, int first, int count)
    {
        juce::MidiBuffer midi;
        scope->captureInput (buffer, first, count);
        scope->captureOutput (buffer, midi, first, count);
    }

    static juce::AudioBuffer<float> constantBuffer (int numSamples, float left, float right)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
        return buffer;
    }

    struct Picture
    {
        double position;
        float sweepRate;
        std::vector<float> columns;
        bool operator== (const Picture&) const = default;
    };

    // Takes a snapshot of a buffer, its position, its rate and each column's min and max, so that
    // whole buffers can be compared before and after an action.
    static Picture picture (PortViewBuffer& b)
    {
        Picture p{b.getPosition(), b.getSweepRate(), {}};
        for (int c = 0; c < PortViewBuffer::kMaxColumns; ++c)
        {
            p.columns.push_back (b.getColumnMin (c));
            p.columns.push_back (b.getColumnMax (c));
        }
        return p;
    }

    static std::vector<Picture> pictures (ScopeTrace& trace)
    {
        std::vector<Picture> all;
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            all.push_back (picture (trace.buffer (b)));
        return all;
    }

    // True when the buffer is at position 0 and every column holds 0, the state of a fresh or
    // cleared buffer at rest value 0.
    static bool isAtRest (PortViewBuffer& b)
    {
        if (b.getPosition() != 0.0)
            return false;
        for (int c = 0; c < PortViewBuffer::kMaxColumns; ++c)
            if (b.getColumnMin (c) != 0.0f || b.getColumnMax (c) != 0.0f)
                return false;
        return true;
    }

    AnyLayoutProcessor processor;
    std::unique_ptr<OscilloscopeProcessor> scope;
    Lfo lfos[3];
};

TEST_F (ScopeFixture, BuildsThreeTracesOfFourRestingBuffersAtTheFixedZoom)
{
    std::set<PortViewBuffer*> distinct;
    for (int t = 0; t < 3; ++t)
    {
        auto* trace = scope->getTrace (t);
        ASSERT_NE (trace, nullptr);
        // buffer (b) indexes input left, input right, output left and output right, in that order.
        EXPECT_EQ (&trace->buffer (0), &trace->inputLeft);
        EXPECT_EQ (&trace->buffer (1), &trace->inputRight);
        EXPECT_EQ (&trace->buffer (2), &trace->outputLeft);
        EXPECT_EQ (&trace->buffer (3), &trace->outputRight);
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = trace->buffer (b);
            distinct.insert (&view);
            EXPECT_EQ (view.getWidth(), 900);
            EXPECT_EQ (view.restValue, 0.0f);
            EXPECT_FALSE (view.isFreeRunning());
            EXPECT_EQ (view.getSweepRate(), 0.0f);
            EXPECT_TRUE (isAtRest (view));
            ASSERT_EQ (view.zoom, &processor.store->scopeZoom);
            EXPECT_EQ (view.zoom->get(), 5.0f / 13.0f);
            EXPECT_EQ (view.parent, scope.get());
        }
    }
    // Three traces with four buffers each must give twelve separate objects, with no buffer
    // shared.
    EXPECT_EQ (distinct.size(), 12u);
}

TEST_F (ScopeFixture, TraceIndexOutsideZeroToTwoAnswersNullAndSetsNothing)
{
    for (int index : {3, 4, 100, -1, INT_MIN, INT_MAX})
    {
        EXPECT_EQ (scope->getTrace (index), nullptr) << index;
        // An index that is out of range must be ignored, so the check below finds each original
        // source still in place.
        scope->setTraceSource (index, nullptr);
    }
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ (scope->getTraceSource (t), &lfos[t].oscillator);
}

TEST_F (ScopeFixture, SynchronisedBufferStartsAtTheColumnOfThePhaseAndSweepsOncePerCycle)
{
    // "Beat (Synced)" with a 1/4 loop: the phase is the song position in quarter notes.
    lfos[0].setType (LfoSpeedType::BeatSynced);
    // With a 1/4 loop, ppq 3.25 is phase 0.25, which is column 0.25 * 900 = 225.
    processor.tables->ppqPosition = 3.25;

    auto silence = constantBuffer (0, 0.0f, 0.0f);
    // A zero-sample range still sets the position and rate of every buffer from the source.
    captureRange (silence, 0, 0);
    auto& trace = *scope->getTrace (0);
    for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
    {
        EXPECT_DOUBLE_EQ (trace.buffer (b).getPosition(), 225.0) << b;
        EXPECT_EQ (trace.buffer (b).getSweepRate(), 2.0f) << b;
    }

    // Two sweeps per second: a quarter of a second covers half the width, and the next range
    // starts at the column of the phase again, not where the sweep stopped.
    auto audio = constantBuffer (11025, 0.5f, -0.5f);
    captureRange (audio, 0, 11025);
    // The sweep starts at 225 and covers about 450 more columns, so it ends near column 675.
    EXPECT_NEAR (trace.inputLeft.getPosition(), 225.0 + 11025 * columnsPerSample (2.0f), 1e-7);
    EXPECT_NEAR (trace.outputRight.getPosition(), 225.0 + 11025 * columnsPerSample (2.0f), 1e-7);
    // Column 400 lies inside the span swept from 225 to 675, so it holds the constant input.
    EXPECT_EQ (trace.inputLeft.getColumnMax (400), 0.5f);
    EXPECT_EQ (trace.inputRight.getColumnMin (400), -0.5f);
    EXPECT_EQ (trace.outputLeft.getColumnMax (400), 0.5f);
    EXPECT_EQ (trace.outputRight.getColumnMin (400), -0.5f);

    processor.tables->ppqPosition = 0.5;
    captureRange (silence, 0, 0);
    // ppq 0.5 is phase 0.5, which is column 450. The buffer jumps there instead of going on from
    // 675.
    EXPECT_DOUBLE_EQ (trace.inputLeft.getPosition(), 450.0);
}

TEST_F (ScopeFixture, FreeRunningBufferKeepsItsOwnPositionButFollowsTheRate)
{
    // One toggle makes every buffer free-running. A buffer then moves only by the samples it
    // records, starting from 0, whatever the phase.
    post (EventId::ScopeToggleTraces);
    lfos[0].setType (LfoSpeedType::BeatSynced);
    processor.tables->ppqPosition = 3.25;

    auto audio = constantBuffer (11025, 0.5f, 0.5f);
    captureRange (audio, 0, 11025);
    auto& trace = *scope->getTrace (0);
    for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
    {
        EXPECT_NEAR (trace.buffer (b).getPosition(), 11025 * columnsPerSample (2.0f), 1e-7) << b;
        EXPECT_EQ (trace.buffer (b).getSweepRate(), 2.0f) << b;
    }
}

TEST_F (ScopeFixture, FrozenCapturesChangeNoBufferButKeepTheSourcesCurrent)
{
    auto audio = constantBuffer (512, 0.25f, -0.25f);
    captureRange (audio, 0, 512);

    std::vector<std::vector<Picture>> before;
    for (int t = 0; t < 3; ++t)
        before.push_back (pictures (*scope->getTrace (t)));

    post (EventId::ScopeFreezeOn);
    ASSERT_TRUE (scope->isFrozen());

    // While frozen the oscillators are still brought up to date: a synced one takes its phase
    // from the transport, a retriggered one its rate from the tempo.
    lfos[0].setType (LfoSpeedType::BeatSynced);
    processor.tables->ppqPosition = 7.75;
    processor.tables->bpm = 60.0;
    lfos[1].oscillator.phase = 3.5;
    auto loud = constantBuffer (512, 0.9f, -0.9f);
    captureRange (loud, 0, 512);

    // ppq 7.75 is phase 0.75, and at 60 bpm a quarter-note loop runs at 1 Hz. The retriggered
    // source's phase of 3.5 is brought down to 0.5.
    EXPECT_DOUBLE_EQ (lfos[0].oscillator.phase, 0.75);
    EXPECT_DOUBLE_EQ (lfos[0].oscillator.rate, 1.0);
    EXPECT_DOUBLE_EQ (lfos[1].oscillator.phase, 0.5);
    EXPECT_DOUBLE_EQ (lfos[1].oscillator.rate, 1.0);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (pictures (*scope->getTrace (t)) == before[(size_t)t]) << "trace " << t;

    post (EventId::ScopeFreezeOff);
    EXPECT_FALSE (scope->isFrozen());
    captureRange (loud, 0, 512);
    auto& trace = *scope->getTrace (0);
    // After unfreezing, the synchronised sweep starts at column 675 and covers 512 * 900 / 44100,
    // about 10.4 columns, so column 680 is written.
    EXPECT_NEAR (trace.outputLeft.getPosition(), 675.0 + 512 * columnsPerSample (1.0f), 1e-9);
    EXPECT_EQ (trace.outputLeft.getColumnMax (680), 0.9f);
    EXPECT_EQ (trace.inputRight.getColumnMin (680), -0.9f);
}

// Nobody sees the traces without an editor: nothing is recorded, but the sources are still
// brought up to date, since their phases are part of the sound.
TEST_F (ScopeFixture, WithoutAnEditorNothingIsRecordedButTheSourcesStayCurrent)
{
    processor.detachEditor();
    std::vector<std::vector<Picture>> before;
    for (int t = 0; t < 3; ++t)
        before.push_back (pictures (*scope->getTrace (t)));

    lfos[0].setType (LfoSpeedType::BeatSynced);
    processor.tables->ppqPosition = 7.75;
    processor.tables->bpm = 60.0;
    auto loud = constantBuffer (512, 0.9f, -0.9f);
    captureRange (loud, 0, 512);

    EXPECT_DOUBLE_EQ (lfos[0].oscillator.phase, 0.75);
    EXPECT_DOUBLE_EQ (lfos[0].oscillator.rate, 1.0);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (pictures (*scope->getTrace (t)) == before[(size_t)t]) << "trace " << t;

    processor.attachEditor();
    captureRange (loud, 0, 512);
    // Once the editor is attached again, capture records into the buffers.
    EXPECT_EQ (scope->getTrace (0)->outputLeft.getColumnMax (680), 0.9f);
}

TEST_F (ScopeFixture, FreezeBetweenTheTwoCapturesSkipsTheOutput)
{
    auto audio = constantBuffer (512, 0.25f, -0.25f);
    juce::MidiBuffer midi;
    scope->captureInput (audio, 0, 512);
    auto& trace = *scope->getTrace (1);
    const auto output = picture (trace.outputLeft);
    post (EventId::ScopeFreezeOn);
    // Freezing after captureInput but before captureOutput leaves the output buffer as it was,
    // while the input buffer keeps what was already recorded.
    scope->captureOutput (audio, midi, 0, 512);
    EXPECT_TRUE (picture (trace.outputLeft) == output);
    EXPECT_NE (trace.inputLeft.getColumnMax (5), 0.0f);
}

TEST_F (ScopeFixture, HoldingOneShotLeavesItsTraceAloneUntilTriggeredAgain)
{
    lfos[2].setType (LfoSpeedType::BeatOneShot);
    // A one-shot source that is holding must leave its trace untouched during capture.
    lfos[2].oscillator.holding = true;
    auto audio = constantBuffer (512, 0.5f, 0.5f);
    const auto held = pictures (*scope->getTrace (2));
    captureRange (audio, 0, 512);

    EXPECT_TRUE (pictures (*scope->getTrace (2)) == held);
    EXPECT_EQ (scope->getTrace (0)->outputLeft.getColumnMax (3), 0.5f); // the others go on

    // A new note releases the hold, so the next capture records on this trace again.
    lfos[2].oscillator.noteOn (60);
    captureRange (audio, 0, 512);
    EXPECT_EQ (scope->getTrace (2)->inputLeft.getColumnMax (3), 0.5f);
    EXPECT_EQ (scope->getTrace (2)->outputRight.getColumnMax (3), 0.5f);
}

TEST_F (ScopeFixture, TraceWithoutSourceIsNotCaptured)
{
    // With no source, trace 1 is skipped, but trace 0 is still recorded.
    scope->setTraceSource (1, nullptr);
    auto audio = constantBuffer (512, 0.5f, 0.5f);
    const auto before = pictures (*scope->getTrace (1));
    captureRange (audio, 0, 512);
    EXPECT_TRUE (pictures (*scope->getTrace (1)) == before);
    EXPECT_EQ (scope->getTrace (0)->inputLeft.getColumnMax (3), 0.5f);
}

TEST_F (ScopeFixture, RangeBeyondTheBufferRecordsOnlyTheSamplesInside)
{
    // The range asks for 90 to 489 of a 100-sample buffer, so only samples 90 to 99 are recorded.
    // The ranges at 200 and at -5 add nothing, so both sweeps move by exactly 10 samples.
    post (EventId::ScopeToggleTraces); // free-running: only recording moves the sweep
    auto audio = constantBuffer (100, 0.5f, 0.5f);
    juce::MidiBuffer midi;
    scope->captureInput (audio, 90, 400);
    scope->captureOutput (audio, midi, 90, 400);
    scope->captureInput (audio, 200, 10);
    scope->captureInput (audio, -5, 10);
    auto& trace = *scope->getTrace (0);
    EXPECT_NEAR (trace.inputLeft.getPosition(), 10 * columnsPerSample (2.0f), 1e-12);
    EXPECT_NEAR (trace.outputLeft.getPosition(), 10 * columnsPerSample (2.0f), 1e-12);
}

// ---- toggling between free-running and synchronised --------------------------------------

TEST_F (ScopeFixture, ToggleFlipsEveryBufferAndClearsOnlyThoseThatBecomeSynchronised)
{
    auto audio = constantBuffer (512, 0.5f, -0.5f);

    // Every buffer of every trace flips to free-running.
    post (EventId::ScopeToggleTraces);
    for (int t = 0; t < 3; ++t)
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            EXPECT_TRUE (scope->getTrace (t)->buffer (b).isFreeRunning());

    captureRange (audio, 0, 512);

    // The editor takes trace 1 for a panel: its buffers stay synchronised from then on.
    auto& taken = *scope->getTrace (1);
    // Trace 1 is set back to synchronised by hand. The second toggle then flips it to free-running
    // and keeps its picture, while traces 0 and 2 become synchronised and are cleared.
    for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        taken.buffer (b).setFreeRunning (false);
    const auto takenBefore = pictures (taken);

    post (EventId::ScopeToggleTraces);
    for (int t : {0, 2})
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = scope->getTrace (t)->buffer (b);
            EXPECT_FALSE (view.isFreeRunning()) << t << "/" << b;
            EXPECT_TRUE (isAtRest (view)) << t << "/" << b;
        }
    for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        EXPECT_TRUE (taken.buffer (b).isFreeRunning()) << b;
    EXPECT_TRUE (pictures (taken) == takenBefore);
}

// ---- note restarts by speed type ---------------------------------------------------------

struct NoteRestartCase
{
    LfoSpeedType type;
    bool restarts;
};

class ScopeNoteRestart : public ScopeFixture, public ::testing::WithParamInterface<NoteRestartCase>
{
};

TEST_P (ScopeNoteRestart, NoteOnClearsOnlyTracesOfNoteDrivenLfos)
{
    const auto c = GetParam();
    lfos[0].setType (c.type);
    // The sweep rate is taken from this base speed for the Hertz-based types.
    lfos[0].speed.baseValue.store (0.5f);
    lfos[1].setType (LfoSpeedType::BeatSynced);
    lfos[2].setType (LfoSpeedType::HertzSynced);
    lfos[2].speed.baseValue.store (0.5f);

    auto audio = constantBuffer (512, 0.5f, -0.5f);
    captureRange (audio, 0, 512);
    const auto other1 = pictures (*scope->getTrace (1));
    const auto other2 = pictures (*scope->getTrace (2));
    const auto own = pictures (*scope->getTrace (0));

    // The trace is cleared only when its source's speed type restarts on a note: the retriggered,
    // one-shot and pitch-to-rate types.
    scope->noteStarted();

    for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        EXPECT_EQ (isAtRest (scope->getTrace (0)->buffer (b)), c.restarts) << b;
    if (!c.restarts)
    {
        EXPECT_TRUE (pictures (*scope->getTrace (0)) == own);
    }
    EXPECT_TRUE (pictures (*scope->getTrace (1)) == other1);
    EXPECT_TRUE (pictures (*scope->getTrace (2)) == other2);
}

INSTANTIATE_TEST_SUITE_P (SpeedTypes, ScopeNoteRestart,
                          ::testing::Values (NoteRestartCase{LfoSpeedType::BeatSynced, false},
                                             NoteRestartCase{LfoSpeedType::HertzSynced, false},
                                             NoteRestartCase{LfoSpeedType::BeatRetrig, true},
                                             NoteRestartCase{LfoSpeedType::HertzRetrig, true},
                                             NoteRestartCase{LfoSpeedType::PitchToRate, true},
                                             NoteRestartCase{LfoSpeedType::BeatOneShot, true},
                                             NoteRestartCase{LfoSpeedType::HertzOneShot, true}));

TEST_F (ScopeFixture, NoteLeavesTracesWithoutSourceOrSpeedTypeRecordAlone)
{
    auto audio = constantBuffer (512, 0.5f, -0.5f);
    captureRange (audio, 0, 512);
    const auto withoutSource = pictures (*scope->getTrace (1));
    scope->setTraceSource (1, nullptr);

    // A source without a speed-type record cannot be captured either, so its trace is
    // filled by hand.
    Lfo bare (processor);
    // A source with no speed-type record: a note must leave its trace alone.
    bare.oscillator.speedTypeParameter = nullptr;
    scope->setTraceSource (2, &bare.oscillator);
    // Capture skips such a source, so its buffer is swept by hand to give it something that a
    // wrong clear would erase.
    scope->getTrace (2)->inputLeft.setSweepRate (1.0f);
    scope->getTrace (2)->inputLeft.record (audio.getReadPointer (0), 512);
    const auto withoutRecord = pictures (*scope->getTrace (2));

    scope->noteStarted();
    EXPECT_TRUE (isAtRest (scope->getTrace (0)->inputLeft)); // beat retriggered: cleared
    EXPECT_TRUE (pictures (*scope->getTrace (1)) == withoutSource);
    EXPECT_TRUE (pictures (*scope->getTrace (2)) == withoutRecord);
}

// A note in the middle of a sub-block clears the trace at the note's sample: what was swept
// before it is gone, what follows it is drawn from column 0.
TEST (ScopeThroughNotes, NoteOnRestartsTheTraceAtItsSample)
{
    class Processor : public NotesTestProcessor
    {
    public:
        // Unlike NotesTestProcessor, this processor's feed is the real OscilloscopeProcessor, so
        // notes reach it through the notes layer.
        Processor() { oscilloscope = std::make_unique<OscilloscopeProcessor> (*this); }
        AudioProcessorMixin& scope() { return *oscilloscope; }
    };

    Processor processor;
    processor.attachEditor();
    RecordingVoice voice (processor, processor.log);
    processor.addVoice (&voice);
    Lfo lfo (processor, LfoSpeedType::BeatRetrig); // 2 Hz
    processor.scope().setTraceSource (0, &lfo.oscillator);
    // In free-running mode the sweep position counts only the samples recorded since the last
    // clear.
    processor.getDispatcher().post (ActionEvent (EventId::ScopeToggleTraces), false);

    juce::AudioBuffer<float> buffer (2, 512);
    // Samples 0 to 399 are 0.5 and samples 400 to 511 are 0.25; the right channel copies the left.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 400);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0) + 400, 0.25f, 112);
    buffer.copyFrom (1, 0, buffer, 0, 0, 512);
    auto midi = makeMidi ({noteOn (400, 60)});
    processor.processBlock (buffer, midi);

    auto& trace = *processor.scope().getTrace (0);
    // The note at 400 clears the trace, and then 112 samples sweep about 4.6 columns from column
    // 0. Columns 0 to 4 therefore hold 0.25, and column 10, swept before the note, is back to 0.
    EXPECT_NEAR (trace.outputLeft.getPosition(), 112 * columnsPerSample (2.0f), 1e-9);
    EXPECT_EQ (trace.inputLeft.getColumnMax (2), 0.25f);
    EXPECT_EQ (trace.outputRight.getColumnMax (2), 0.25f);
    EXPECT_EQ (trace.inputLeft.getColumnMax (10), 0.0f); // swept before the note, then cleared
    EXPECT_EQ (trace.outputLeft.getColumnMax (10), 0.0f);
    EXPECT_EQ (processor.log, (CallLog{"R0+400", "on60v100", "R400+112"}));
}

// ---- channels ----------------------------------------------------------------------------

TEST_F (ScopeFixture, SingleInputChannelFeedsBothInputBuffers)
{
    // With one input channel, both input buffers read channel 0, while the output stays stereo.
    processor.setPlayConfigDetails (1, 2, 44100.0, 512);
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    auto audio = constantBuffer (512, 0.5f, -0.75f);
    captureRange (audio, 0, 512);
    auto& trace = *scope->getTrace (0);
    EXPECT_EQ (trace.inputLeft.getColumnMax (3), 0.5f);
    EXPECT_EQ (trace.inputRight.getColumnMax (3), 0.5f);
    EXPECT_EQ (trace.outputLeft.getColumnMax (3), 0.5f);
    EXPECT_EQ (trace.outputRight.getColumnMin (3), -0.75f);

    // With one output channel, the right output buffer mirrors the left, and the input reads both
    // channels again.
    processor.setPlayConfigDetails (2, 1, 44100.0, 512);
    auto other = constantBuffer (512, 0.125f, -0.125f);
    captureRange (other, 0, 512);
    EXPECT_EQ (trace.inputRight.getColumnMin (3), -0.125f);
    EXPECT_EQ (trace.outputRight.getColumnMax (3), 0.125f);
}

TEST_F (ScopeFixture, MonoBufferIsReadFromItsOnlyChannel)
{
    // A buffer with one channel feeds the right-side buffers from that channel.
    juce::AudioBuffer<float> mono (1, 512);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 512);
    captureRange (mono, 0, 512);
    EXPECT_EQ (scope->getTrace (0)->inputRight.getColumnMax (3), 0.5f);
    EXPECT_EQ (scope->getTrace (0)->outputRight.getColumnMax (3), 0.5f);
}

// ---- threads -----------------------------------------------------------------------------

// The editor side toggles, freezes and re-points traces while the audio thread captures; every
// column keeps a value that was written (the rest value or a sample) and, under the address
// sanitizer, no write lands outside the columns.
TEST_F (ScopeFixture, ConcurrentResetsAndSourceChangesKeepTheRecorderInItsColumns)
{
    // A fast LFO (each sample covers many columns) next to slow ones, in all kinds of modes.
    lfos[0].setType (LfoSpeedType::HertzRetrig);
    // A high speed makes each sample cover many columns, which tests the writer at the edges of
    // its columns.
    lfos[0].speed.baseValue.store (0.7f);
    lfos[1].setType (LfoSpeedType::BeatSynced);
    lfos[2].setType (LfoSpeedType::PitchToRate);
    Lfo spare (processor, LfoSpeedType::HertzSynced);
    spare.speed.baseValue.store (0.95f);

    std::atomic<bool> stop{false};
    std::thread editor (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                post (EventId::ScopeToggleTraces);
                scope->setTraceSource (
                    i % 3, i % 5 == 0 ? nullptr : (i % 2 == 0 ? &spare.oscillator : &lfos[i % 3].oscillator));
                post (i % 7 == 0 ? EventId::ScopeFreezeOn : EventId::ScopeFreezeOff);
                if (i % 11 == 0)
                    scope->getTrace (i % 3)->outputLeft.setFreeRunning (false);
            }
        });

    auto audio = constantBuffer (512, 0.5f, -0.5f);
    for (int block = 0; block < 10000; ++block)
    {
        processor.tables->ppqPosition += 0.37;
        // The split moves through 0 to 511, so empty ranges occur and note restarts fall at many
        // places within a block.
        const int split = block % 512;
        captureRange (audio, 0, split);
        if (block % 13 == 0)
            scope->noteStarted();
        captureRange (audio, split, 512 - split);
    }
    stop = true;
    editor.join();

    for (int t = 0; t < 3; ++t)
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = scope->getTrace (t)->buffer (b);
            // Whatever happens, the sweep position must stay inside the 900 columns.
            EXPECT_GE (view.getPosition(), 0.0);
            EXPECT_LT (view.getPosition(), 900.0);
            for (int c = 0; c < PortViewBuffer::kMaxColumns; ++c)
                for (float v : {view.getColumnMin (c), view.getColumnMax (c)})
                    ASSERT_TRUE (v == 0.0f || v == 0.5f || v == -0.5f) << t << "/" << b << " column " << c;
        }
}

} // namespace
} // namespace tw::test
