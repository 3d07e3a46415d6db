// What the host hears of the processor's values through the parameter listener call: after a new
// instance is prepared (LV2), a program load and a restored state, every value that differs from
// what the host was last told, from the message thread's timer, and nothing else.

#include "nodes/ParameterLayout.h"
#include "product/ProcessorFixture.h"

#include <map>

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;

// What the host was told, last value per parameter, and how many calls were made.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        told[index] = value;
        ++calls;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void clear()
    {
        told.clear();
        calls = 0;
    }

    std::map<int, float> told;
    int calls = 0;
};

// The processor as one plug-in format builds it.
template <juce::AudioProcessor::WrapperType wrapper> class HostReportFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        ProcessorFixture::SetUp();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->addListener (&host);
    }

    void TearDown() override
    {
        processor->removeListener (&host);
        ProcessorFixture::TearDown();
    }

    // The timer's tick that sends what is pending.
    void tick() { processor->sendPendingHostNotifications(); }

    // Restores a state with every value moved away from the current one by `shift`.
    void restoreShiftedState (float shift)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        PluginState moved;
        ASSERT_TRUE (readPluginState (state.getData(), state.getSize(), moved));
        for (int i = 0; i < kNumParameters; ++i)
        {
            const float v = moved.program.valueAt (i) + shift;
            moved.program.setValueAt (i, v > 1.0f ? v - 1.0f : v);
        }
        writePluginState (moved, state);
        processor->setStateInformation (state.getData(), (int)state.getSize());
    }

    HostRecorder host;
};

using Lv2HostReport = HostReportFixture<juce::AudioProcessor::wrapperType_LV2>;
using Vst3HostReport = HostReportFixture<juce::AudioProcessor::wrapperType_VST3>;

TEST_F (Lv2HostReport, APreparedInstanceReportsEveryStartValueThatIsNotTheDefaultOnce)
{
    // Not before the wrapper prepares the instance: it may not listen yet.
    tick();
    EXPECT_EQ (host.calls, 0);

    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (host.calls, 0) << "the report is sent from the timer, not from prepareToPlay";
    tick();

    std::map<int, float> expected;
    for (int i = 0; i < kNumParameters; ++i)
        if (processor->getParameterValue (i) != initValue (i))
            expected[i] = processor->getParameterValue (i);
    EXPECT_GT (expected.size(), 100u);
    EXPECT_EQ (host.told, expected);
    EXPECT_EQ (host.calls, (int)expected.size());

    host.clear();
    processor->prepareToPlay (48000.0, 256);
    tick();
    tick();
    EXPECT_EQ (host.calls, 0) << "only differences are sent";
}

TEST_F (Lv2HostReport, AProgramLoadReportsOnlyTheValuesTheHostDoesNotShow)
{
    processor->prepareToPlay (44100.0, 512);
    tick();

    // The host moves two parameters itself, the editor one without telling the host; the program
    // load then brings all three back. The host hears of the two it had moved: the third is back
    // at the value it shows.
    processor->setParameter (Index::mix, 0.123f);
    processor->setParameter (Index::filter1Type, 0.9f);
    processor->setParameterValueFromGui (Index::masterPan, false, 0.9f);
    processBlock (64);
    host.clear();

    processor->setCurrentProgram (0);
    EXPECT_EQ (host.calls, 0) << "the host is told from the timer, not from the caller's thread";
    tick();
    EXPECT_EQ (host.told,
               (std::map<int, float>{{Index::filter1Type, processor->getParameterValue (Index::filter1Type)},
                                     {Index::mix, processor->getParameterValue (Index::mix)}}));
    EXPECT_NE (processor->getParameterValue (Index::mix), 0.123f);
}

TEST_F (Lv2HostReport, ARestoredStateReportsEveryChangedValue)
{
    processor->prepareToPlay (44100.0, 512);
    tick();
    host.clear();

    restoreShiftedState (0.37f);
    tick();
    EXPECT_EQ (host.calls, kNumParameters);
    int wrong = 0;
    for (const auto& [index, value] : host.told)
        wrong += value != processor->getParameterValue (index);
    EXPECT_EQ (wrong, 0);
}

TEST_F (Lv2HostReport, ValuesTheHostSetAreNotSentBack)
{
    processor->prepareToPlay (44100.0, 512);
    tick();
    host.clear();

    processor->setParameter (Index::mix, 0.31f);
    processor->setParameter (wavePointIndex (5, 3, 1), 0.77f);
    processBlock (64);
    processor->setCurrentProgram (0);            // back to the program's values ...
    processor->setParameter (Index::mix, 0.31f); // ... and the host sets one again at once
    tick();
    EXPECT_EQ (host.told.count (Index::mix), 0u);
    EXPECT_EQ (host.told.count (wavePointIndex (5, 3, 1)), 1u);
}

// A VST3 host reads every value from the instance when it sets up and after it restores a state,
// and hears of value changes as edits: only a program load of the plug-in's own needs a report.
TEST_F (Vst3HostReport, OnlyAProgramLoadIsReported)
{
    processor->prepareToPlay (44100.0, 512);
    tick();
    EXPECT_EQ (host.calls, 0) << "a new instance";

    restoreShiftedState (0.37f);
    tick();
    EXPECT_EQ (host.calls, 0) << "a restored state";

    processor->setParameter (Index::mix, 0.123f);
    processBlock (64);
    processor->setCurrentProgram (0);
    tick();
    EXPECT_EQ (host.told, (std::map<int, float>{{Index::mix, processor->getParameterValue (Index::mix)}}));
}

} // namespace
} // namespace tw::test
