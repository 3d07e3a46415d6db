// What the host learns of the processor's values. An LV2 host reads none itself: a new instance, a
// restored state and a program load announce every value, over as many runs as the host's output
// port needs. A VST3 host reads the values itself except after a program load of the plug-in's
// own, when it hears through the parameter listener call of every value that differs from what it
// was last told, from the message thread's timer, and nothing else.

#include "nodes/ParameterLayout.h"
#include "product/ProcessorFixture.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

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

// What the LV2 entry sends after runs whose output has room for `room` values each: the values in
// the order sent, over as many runs as it takes (at most `runs`).
std::vector<std::pair<int, float>> announce (AudioProcessorBase& processor, int room, int runs = 1000)
{
    std::vector<std::pair<int, float>> sent;
    auto& announcement = processor.getHostValueAnnouncement();
    for (int run = 0; run < runs && announcement.isPending(); ++run)
    {
        int left = room;
        announcement.announce (
            [&] (int index)
            {
                if (left == 0)
                    return false;
                --left;
                sent.emplace_back (index, processor.getParameterValue (index));
                return true;
            });
    }
    return sent;
}

// Every parameter once, in index order, with the value the processor holds.
void expectEveryValue (const AudioProcessorBase& processor, const std::vector<std::pair<int, float>>& sent)
{
    ASSERT_EQ (sent.size(), (size_t)kNumParameters);
    int wrong = 0;
    for (int i = 0; i < kNumParameters; ++i)
        wrong += sent[(size_t)i].first != i || sent[(size_t)i].second != processor.getParameterValue (i);
    EXPECT_EQ (wrong, 0);
}

TEST_F (Lv2HostReport, ANewInstanceAnnouncesEveryValueOverAsManyRunsAsItTakes)
{
    // A run without room (a host's latency probe) loses nothing.
    EXPECT_TRUE (announce (*processor, 0).empty());
    EXPECT_TRUE (processor->getHostValueAnnouncement().isPending());

    processor->prepareToPlay (44100.0, 512);
    const auto sent = announce (*processor, 1000);
    expectEveryValue (*processor, sent);
    EXPECT_FALSE (processor->getHostValueAnnouncement().isPending());
    EXPECT_TRUE (announce (*processor, 1000).empty()) << "once is enough";

    // Even values at their description's default are sent (a host may start at 0.0), and none
    // goes through the listener call, which carries a value in one run only.
    int atDefault = 0;
    for (const auto& [index, value] : sent)
        atDefault += value == initValue (index);
    EXPECT_GT (atDefault, 100);
    tick();
    EXPECT_EQ (host.calls, 0);
}

// A restored state, a program load of the host and one of the editor: each announces every value
// again, from the first, with the values that hold after it, even when the last announcement was
// cut short.
TEST_F (Lv2HostReport, ARestoreOrAProgramLoadAnnouncesEveryValueAgainFromTheFirst)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"restored state", [&] { restoreShiftedState (0.37f); }},
        {"host's program load", [&] { processor->setCurrentProgram (0); }},
        {"editor's program load",
         [&]
         {
             juce::MemoryBlock block;
             processor->getCurrentProgramStateInformation (block);
             ASSERT_TRUE (processor->loadProgramBlock (block.getData(), block.getSize()));
         }},
    };
    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE (name);
        processor->getHostValueAnnouncement().request();
        EXPECT_EQ (announce (*processor, 700, 3).size(), 2100u) << "cut short";
        processor->setParameter (Index::mix, 0.123f);
        processBlock (64);
        change();
        const auto sent = announce (*processor, 700);
        expectEveryValue (*processor, sent);
        EXPECT_NE (processor->getParameterValue (Index::mix), 0.123f);
    }
    tick();
    EXPECT_EQ (host.calls, 0);
}

TEST_F (Lv2HostReport, AValueTheHostSetsMeanwhileIsAnnouncedAsItIsNow)
{
    announce (*processor, 100, 1);
    processor->setParameter (wavePointIndex (5, 3, 1), 0.77f);
    const auto sent = announce (*processor, 1000);
    ASSERT_EQ (sent.size(), (size_t)kNumParameters - 100);
    EXPECT_EQ (sent[(size_t)wavePointIndex (5, 3, 1) - 100].second, 0.77f);
}

TEST_F (Vst3HostReport, AProgramLoadReportsOnlyTheValuesTheHostDoesNotShow)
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

TEST_F (Vst3HostReport, ValuesTheHostSetAreNotSentBack)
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
