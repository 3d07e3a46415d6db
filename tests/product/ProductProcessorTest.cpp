/*
 * Tests the product processor: its parameter trace buffers, the wave-position indicators, which
 * LFOs the "Visible Modulation" panel points the scope at, the "New" action and the preset-name
 * dialog across threads. ProductFixture builds the processor through the shared fixture, prepares
 * it at 44100 Hz with 512-sample blocks, and has editors created by the processor and announced
 * with editorBeingDeleted before they go. PresetNameConcurrency owns its processor directly. It
 * asks for a name from a std::async thread while the test thread pumps messages until the future
 * is ready, so the dialog can run on the message thread.
 */
#include "ProcessorFixture.h"

#include "common/ProductConstants.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "core/state/BuiltInPrograms.h"
#include "editor/window/AudioEditor.h"
#include "support/MessagePump.h"

#include <future>

namespace tw::test
{
namespace
{

// Exposes the oscilloscope member as an OscilloscopeProcessor so tests can compare its trace
// sources with the tone's oscillators; the cast assumes the member is of that class.
class ProductProcessor : public RecordingProcessor
{
public:
    OscilloscopeProcessor& scope() { return *dynamic_cast<OscilloscopeProcessor*> (oscilloscope.get()); }
};

class ProductFixture : public ProcessorFixtureFor<ProductProcessor>
{
protected:
    void SetUp() override
    {
        // The base SetUp creates the processor and installs the fake clock, so it must run before
        // prepareToPlay; the trace-position arithmetic below relies on this 44100 Hz rate.
        ProcessorFixtureFor::SetUp();
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The base TearDown destroys the processor, so the editor is announced and destroyed
        // first, while the processor still exists.
        closeEditor();
        ProcessorFixtureFor::TearDown();
    }

    void openEditor() { editor.reset (processor->createEditorIfNeeded()); }
    void closeEditor()
    {
        // The processor is told before the editor object is destroyed; with no editor there is
        // nothing to announce and reset is harmless.
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void applyInit()
    {
        juce::MemoryBlock init;
        // The init state is written into a block and loaded as the host would, so the test starts
        // from the init program rather than the constructor's values.
        writeInitPluginState (init);
        processor->setStateInformation (init.getData(), (int)init.getSize());
    }

    void selectPanel (int step)
    {
        // Set as the GUI would, then drained so the step reaches the processor before the test
        // checks the scope.
        processor->setParameterStepFromGui (ParameterIndices::visibleModulation, step, false);
        processor->drainParameterRing();
    }

    void renderBlock (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        // A non-silent stereo input: sine and cosine at amplitude 0.25 with different rates, so
        // the two channels differ sample by sample.
        for (int i = 0; i < numSamples; ++i)
        {
            buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float)i));
            buffer.setSample (1, i, 0.25f * std::cos (0.03f * (float)i));
        }
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // The r-th oscillator of LFO unit lfo; its address is the identity that scope sources and
    // indicators are compared against.
    WaveOscillator* oscillator (int lfo, int r) { return processor->getTone().lfoUnits[lfo].oscillator (r); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// ---- parameter traces ----------------------------------------------------------------------

TEST_F (ProductFixture, TracedParametersAreTheFiftyThreeInIndexOrderWithTheirSweepRates)
{
    // Thirteen fixed indices, then two per LFO (intensity and intensity + 3) for 10 slots of 2
    // LFOs: 13 + 40 = 53 traces.
    std::vector<int> expected{5, 6, 7, 16, 17, 21, 22, 23, 32, 33, 41, 42, 43};
    for (int k = 0; k < 10; ++k)
        for (int m = 0; m < 2; ++m)
        {
            const int intensity = ParameterIndices::firstSlot + ParameterIndices::slotStride * k +
                                  ParameterIndices::lfoStride * m;
            expected.push_back (intensity);
            expected.push_back (intensity + 3);
        }

    const auto& traces = processor->getPortViewBuffers();
    ASSERT_EQ (traces.size(), 53u);
    std::vector<int> indices;
    for (const auto& [index, trace] : traces)
    {
        indices.push_back (index);
        const auto& record = trace.parameter->record;
        EXPECT_EQ (record.index, index);
        // The trace refers to the processor's own record, not a copy, so both lookups yield the
        // same address.
        EXPECT_EQ (processor->getParameterRecord (index), &record);
        // Only the two filter cutoffs sweep over two seconds; "5.0 Intensity" and the like, the
        // LFOs on the cutoffs, do not contain the word.
        const bool cutoff = index == 5 || index == 21;
        EXPECT_EQ (record.name.find ("Cutoff") != std::string::npos, cutoff) << record.name;
        // A sweep rate of 0.5 means one sweep every two seconds; 1.0 means one per second.
        EXPECT_EQ (trace.buffer->getSweepRate(), cutoff ? 0.5f : 1.0f) << record.name;
        // A fresh buffer: 900 columns, position 0, every column still at -1 (nothing drawn yet)
        // and no zoom.
        EXPECT_EQ (trace.buffer->getWidth(), 900);
        EXPECT_EQ (trace.buffer->getPosition(), 0.0);
        EXPECT_EQ (trace.buffer->getColumnMin (0), -1.0f);
        EXPECT_EQ (trace.buffer->getColumnMax (899), -1.0f);
        EXPECT_EQ (trace.buffer->zoom, nullptr);
    }
    EXPECT_EQ (indices, expected);
    // Index 60 is a traced LFO intensity whose name lacks "Cutoff", so it keeps the one-second
    // sweep.
    EXPECT_EQ (processor->getParameterNameAt (60), "5.0 Intensity");
}

// While an editor is attached every traced signal is recorded after the tone ran: a constant
// signal is spread over the range and fills the columns it passes with its value.
TEST_F (ProductFixture, TracesAreRecordedOnlyWhileAnEditorIsOpen)
{
    // Without an editor, rendering must leave every position at 0 and every column empty.
    applyInit();
    renderBlock (512);
    int constantSignals = 0;
    for (const auto& [index, trace] : processor->getPortViewBuffers())
    {
        EXPECT_EQ (trace.buffer->getPosition(), 0.0) << index;
        EXPECT_EQ (trace.buffer->getColumnMax (0), -1.0f) << index;
        // What the DSP left constant, nobody spreads.
        if (!trace.parameter->signal.active)
            ++constantSignals;
    }
    // The init program must leave at least one signal inactive, so the later check that all are
    // active is meaningful.
    EXPECT_GT (constantSignals, 0);
    const auto& masterVolume = processor->getPortViewBuffers().at (ParameterIndices::masterVolume);

    // Four blocks: past the first column even where the editor's display made the columns few.
    openEditor();
    // 4 × 512 = 2048 samples in total.
    constexpr int blocks = 4;
    for (int b = 0; b < blocks; ++b)
        renderBlock (512);
    for (const auto& [index, trace] : processor->getPortViewBuffers())
    {
        EXPECT_TRUE (trace.parameter->signal.active) << index;
        // 2048 samples at 44100 Hz, a sweep a second (two for a cutoff) over the buffer's columns:
        // 900 as the processor makes it, or the width of the display the editor set it to.
        const float columns = (float)trace.buffer->getWidth();
        // Samples per column are (1 / sweepRate) / columns × 44100. With rate 1.0 and 900 columns
        // that is 49, so step = 1/49 and 2048 samples reach about 41.8; a cutoff at 0.5 gives 98
        // samples and about 20.9.
        const double step = 1.0 / (double)((1.0f / trace.buffer->getSweepRate()) / columns * 44100.0);
        EXPECT_NEAR (trace.buffer->getPosition(), blocks * 512.0 * step, 1.0e-6) << index;
        const float v = trace.parameter->signal.data[0];
        // A constant signal fills column 1 with the same value as both its minimum and its
        // maximum.
        EXPECT_EQ (trace.buffer->getColumnMin (1), v) << index;
        EXPECT_EQ (trace.buffer->getColumnMax (1), v) << index;
        EXPECT_EQ (trace.buffer->getColumnMax ((int)trace.buffer->getPosition() + 2), -1.0f)
            << index << ": the columns ahead are not reached yet";
    }

    closeEditor();
    // Once the editor is closed, a further block must leave the position where it stopped.
    const double stopped = masterVolume.buffer->getPosition();
    renderBlock (512);
    EXPECT_EQ (masterVolume.buffer->getPosition(), stopped);
}

TEST_F (ProductFixture, AnEmptyRangeWithAnEditorOpenRecordsAndCopiesNothing)
{
    openEditor();
    renderBlock (512);

    std::vector<double> positions;
    for (const auto& [index, trace] : processor->getPortViewBuffers())
    {
        // Deactivated so that any recording during the empty render would show up as a signal made
        // active again.
        trace.parameter->signal.active = false;
        positions.push_back (trace.buffer->getPosition());
    }

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // A nonzero sample at the range's offset shows whether anything writes at the range start.
    buffer.setSample (0, 3, 0.5f);
    const juce::AudioBuffer<float> before (buffer);
    // Offset 3, length 0: neither the traces nor the buffer may change.
    processor->renderVoiceRange (&processor->getTone(), buffer, 3, 0);

    size_t i = 0;
    for (const auto& [index, trace] : processor->getPortViewBuffers())
    {
        EXPECT_EQ (trace.buffer->getPosition(), positions[i++]) << index;
        EXPECT_FALSE (trace.parameter->signal.active) << index;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (buffer.getSample (ch, s), before.getSample (ch, s));
}

// ---- wave-position indicators --------------------------------------------------------------

TEST_F (ProductFixture, IndicatorFollowsThePhaseUpToAboutThreeHertz)
{
    struct Case
    {
        double rate, phase;
        float position, trailStart;
    };
    // The trail covers rate / 2.9 cycles, divided in single precision: at 1.45 Hz exactly half
    // a cycle, so phase 0.25 gives a trail from 0.75. Just above 2.8 Hz the trail gives way to
    // the fixed one.
    const Case cases[] = {
        {3.0, 0.4, 0.999f, 0.2f},
        {1.45, 0.25, 0.25f, 0.75f},
        {1.45, 2.25, 0.25f, 0.75f},
        {0.0, 0.5, 0.5f, 0.5f},
        {2.8000002, 0.9, 0.9f, (0.9f + 2.8000002f / -2.9f) + 1.0f},
        {2.81, 0.9, 0.999f, 0.2f},
    };
    for (const auto& c : cases)
    {
        // Per the cases, phase wraps to its fraction (2.25 acts as 0.25), a rate of 0 puts the
        // trail start on the position, and 3.0 or 2.81 Hz give the fixed 0.999 / 0.2 pair. At
        // 2.8000002 Hz the trail starts at 0.9 − 0.9655 + 1 ≈ 0.9345, computed in float.
        const auto p = WavePositionIndicators::positionFor (c.rate, c.phase);
        EXPECT_TRUE (p.valid);
        EXPECT_EQ (p.position, c.position) << c.rate << " " << c.phase;
        EXPECT_EQ (p.trailStart, c.trailStart) << c.rate << " " << c.phase;
    }
}

TEST_F (ProductFixture, IndicatorsOfAllSixtyWavesAreWrittenOnlyWithAnEditor)
{
    const auto& indicators = processor->getWavePositionIndicators();
    renderBlock (512);
    // Before an editor exists, no indicator may be valid.
    for (int w = 0; w < kNumWaves; ++w)
        EXPECT_FALSE (indicators.read (w).valid) << w;

    openEditor();
    // 300 samples, deliberately not a full 512-sample block.
    renderBlock (300);
    for (int u = 0; u < 20; ++u)
        for (int r = 0; r < 3; ++r)
        {
            const auto* o = oscillator (u, r);
            const auto expected = WavePositionIndicators::positionFor (o->rate, o->phase);
            // Waves are numbered three per LFO unit, so 20 units give 60 waves; unit 5, oscillator
            // 2 is wave 17.
            const auto shown = indicators.read (3 * u + r);
            EXPECT_TRUE (shown.valid);
            EXPECT_EQ (shown.position, expected.position) << u << "/" << r;
            EXPECT_EQ (shown.trailStart, expected.trailStart) << u << "/" << r;
        }
    // Index 60 is one past the last wave and reads as invalid.
    EXPECT_FALSE (indicators.read (60).valid);
}

// ---- "Visible Modulation" ------------------------------------------------------------------

TEST_F (ProductFixture, VisibleModulationPointsTheScopeAtThePanelsLfos)
{
    auto& scope = processor->scope();
    // Before any panel is chosen, traces 0 and 2 follow LFO 0's oscillators 0 and 1.
    ASSERT_EQ (scope.getTraceSource (0), oscillator (0, 0));
    ASSERT_EQ (scope.getTraceSource (2), oscillator (0, 1));

    // Slot 3's panel: its two LFOs, 6 and 7; the sub-modulation trace stays.
    selectPanel (3);
    // Panel s points traces 0 and 1 at LFOs 2s and 2s + 1; panel 9 later gives 18 and 19.
    EXPECT_EQ (scope.getTraceSource (0), oscillator (6, 0));
    EXPECT_EQ (scope.getTraceSource (1), oscillator (7, 0));
    EXPECT_EQ (scope.getTraceSource (2), oscillator (0, 1));

    // Panel 21 = 10 + 4·2 + 2·1 + 1: the sub-LFO on the speed of LFO 5; traces 0 and 1 stay.
    struct Case
    {
        int panel, lfo, r;
    };
    // From panel 10 on, the cases map panel p to LFO (p − 10) / 2 and oscillator 1 + (p − 10) % 2;
    // 49 gives LFO 19, oscillator 2.
    const Case subPanels[] = {{21, 5, 2}, {10, 0, 1}, {11, 0, 2}, {12, 1, 1}, {14, 2, 1}, {49, 19, 2}};
    for (const auto& c : subPanels)
    {
        selectPanel (c.panel);
        EXPECT_EQ (scope.getTraceSource (2), oscillator (c.lfo, c.r)) << c.panel;
        EXPECT_EQ (scope.getTraceSource (0), oscillator (6, 0)) << c.panel;
        EXPECT_EQ (scope.getTraceSource (1), oscillator (7, 0)) << c.panel;
    }

    selectPanel (9);
    EXPECT_EQ (scope.getTraceSource (0), oscillator (18, 0));
    EXPECT_EQ (scope.getTraceSource (1), oscillator (19, 0));
    // The panel choice belongs to no LFO: nothing is carried to linked LFOs.
    EXPECT_EQ (processor->lfoOfParameter (ParameterIndices::visibleModulation), -1);
}

// ---- "New" ---------------------------------------------------------------------------------

struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Counts how often the host is told that the processor changed; parameter changes are ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
    int changes = 0;
};

TEST_F (ProductFixture, NewLoadsInitForgetsThePresetAndTellsTheHostOnce)
{
    auto& presets = processor->getPresetManager();
    EXPECT_EQ (presets.getCurrentHash(), kDefaultPresetHash);
    // Exactly one subscriber handles NewPreset.
    EXPECT_EQ (processor->getDispatcher().getNumSubscriptions (EventId::NewPreset), 1);

    // The mix is changed first so that "New" has something to reset and modify.
    processor->setParameterValueFromGui (ParameterIndices::mix, false, 0.3f);
    processor->drainParameterRing();
    EventRecorder names (processor->getDispatcher(), {EventId::ProgramNameChanged});
    HostListener host;
    processor->addListener (&host);

    processor->post (ActionEvent (EventId::NewPreset));
    // The listener is removed right after posting, so the single change counted must have been
    // reported within post.
    processor->removeListener (&host);

    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (processor->getProgramName (0), "Init");
    EXPECT_EQ (names.texts.back(), "Init");
    // An empty hash: after "New" no preset is current.
    EXPECT_TRUE (presets.getCurrentHash().isEmpty());
    EXPECT_FALSE (processor->isModified());

    PluginState init;
    // The init state is decoded separately so each parameter can be compared with what "New"
    // applied.
    ASSERT_TRUE (upgradePluginState (kInitPluginState.data(), kInitPluginState.size(), init));
    processor->drainParameterRing();
    for (int i = 0; i < kNumParameters; ++i)
        ASSERT_EQ (processor->getParameterValue (i), juce::jlimit (0.0f, 1.0f, init.program.valueAt (i)))
            << i;
    EXPECT_EQ (processor->getParameterRecord (ParameterIndices::mix)->get(),
               init.program.valueAt (ParameterIndices::mix));
}

// ---- the preset name -----------------------------------------------------------------------

// An editor whose save dialog answers as the test says, or waits. A dialog that goes away with
// its editor still reports what was typed, as a careless dialog would.
class NamingEditor : public AudioEditor
{
public:
    using AudioEditor::AudioEditor;
    ~NamingEditor() override
    {
        // Reports a name with the private flag even when the editor is destroyed mid-dialog; the
        // test expects the processor to ignore it.
        if (pendingClose)
            pendingClose ({"typed before closing", true});
    }

    void askForPresetName (const PresetNameRequest& request,
                           std::function<void (const PresetNameAnswer&)> onClose) override
    {
        lastRequest = request;
        // An empty answer name keeps the dialog "open" by holding the callback until the test or
        // the destructor calls it.
        if (answer.name.isNotEmpty())
            onClose (answer);
        else
            pendingClose = std::move (onClose);
    }

    PresetNameAnswer answer;
    PresetNameRequest lastRequest;
    std::function<void (const PresetNameAnswer&)> pendingClose;
};

class NamingProcessor : public RecordingProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new NamingEditor (*this); }
};

class PresetNameConcurrency : public ::testing::Test
{
protected:
    // Only the editor needs closing here; the processor is a member and is destroyed after it.
    void TearDown() override { closeEditor(); }

    NamingEditor* openEditor()
    {
        // Null if the processor's editor is not a NamingEditor; the tests assert against that.
        editor = dynamic_cast<NamingEditor*> (processor.createEditorIfNeeded());
        return editor;
    }
    void closeEditor()
    {
        if (editor == nullptr)
            return;
        // Announced first; deleting the editor then fires its pending callback.
        processor.editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }

    std::future<PresetNameAnswer> askInBackground()
    {
        // std::launch::async forces another thread, so the processor sees the question come from
        // outside the message thread; "Mine" is the default name.
        return std::async (
            std::launch::async, [this]
            { return processor.askPresetNameFromEditor ("Set Preset Name", "Letters", "Shared", "Mine"); });
    }

    PresetNameAnswer pumpUntil (std::future<PresetNameAnswer>& result)
    {
        // The test thread pumps messages so the dialog posted to the message thread can run, for
        // at most 4000 ms.
        pumpMessagesUntil (
            [&] { return result.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
            4000);
        // Checked first, because get() would block if the answer never came.
        EXPECT_EQ (result.wait_for (std::chrono::seconds (0)), std::future_status::ready);
        return result.get();
    }

    NamingProcessor processor;
    NamingEditor* editor = nullptr;
};

TEST_F (PresetNameConcurrency, TheOpenEditorsDialogAnswersWithNameAndPrivateFlag)
{
    ASSERT_NE (openEditor(), nullptr);
    editor->answer = {"Slow Sweep", true};
    auto result = askInBackground();
    const auto answer = pumpUntil (result);
    EXPECT_EQ (answer.name, "Slow Sweep");
    EXPECT_TRUE (answer.isPrivate);
    EXPECT_EQ (editor->lastRequest.title, "Set Preset Name");
    EXPECT_EQ (editor->lastRequest.defaultName, "Mine");
}

TEST_F (PresetNameConcurrency, WithoutAnEditorOrOnTheMessageThreadTheSaveIsCancelled)
{
    auto result = askInBackground();
    // With no editor, the answer is an empty, non-private name.
    const auto none = pumpUntil (result);
    EXPECT_TRUE (none.name.isEmpty());
    EXPECT_FALSE (none.isPrivate);

    ASSERT_NE (openEditor(), nullptr);
    editor->answer = {"Slow Sweep", true};
    // Asked synchronously on the thread that pumps messages, the answer is cancelled even though
    // the editor would answer at once.
    const auto here = processor.askPresetNameFromEditor ("Set Preset Name", "Letters", "Shared", "Mine");
    EXPECT_TRUE (here.name.isEmpty());
    EXPECT_FALSE (here.isPrivate);
}

// The host closes the editor while its dialog is up: the question comes back cancelled, even
// though the closing dialog reports a name.
TEST_F (PresetNameConcurrency, ClosingTheEditorDuringTheDialogCancelsTheSave)
{
    ASSERT_NE (openEditor(), nullptr);
    auto result = askInBackground();
    // Waits until the dialog holds its callback, which means the question is in progress.
    pumpMessagesUntil ([&] { return editor->pendingClose != nullptr; }, 2000);
    ASSERT_TRUE (editor->pendingClose != nullptr);
    // The editor's destructor reports "typed before closing", yet the background answer must still
    // come back empty.
    closeEditor();
    const auto answer = pumpUntil (result);
    EXPECT_TRUE (answer.name.isEmpty());
    EXPECT_FALSE (answer.isPrivate);

    // The same on the message thread, with the callback form.
    ASSERT_NE (openEditor(), nullptr);
    int calls = 0;
    PresetNameAnswer direct{"unset", true};
    // The callback form: the first argument is a PresetNameRequest, and calls counts how often the
    // answer arrives.
    processor.askPresetNameFromEditor (PresetNameRequest{"Set Preset Name", "", "", ""},
                                       [&] (const PresetNameAnswer& a)
                                       {
                                           ++calls;
                                           direct = a;
                                       });
    // On the message thread the dialog opens within the call, so the callback is already held
    // here.
    ASSERT_TRUE (editor->pendingClose != nullptr);
    closeEditor();
    // Closing delivers exactly one answer, and it is cancelled.
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (direct.name.isEmpty());
    EXPECT_FALSE (direct.isPrivate);
}

} // namespace
} // namespace tw::test
