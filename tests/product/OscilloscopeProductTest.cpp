/*
 * Builds the real oscilloscope inside an AudioProcessor and checks how the processor wires it up:
 * three traces whose buffers start free-running and empty, one dispatcher subscription for each
 * scope event, freeze events posted on the processor reaching the scope, and traces with no source
 * left alone by processing. The fixture installs a fake millisecond clock before building the
 * processor and stops its timer, so nothing runs between a test's own calls.
 */
#include "ProcessorFixture.h"

#include "core/scope/OscilloscopeProcessor.h"

namespace tw::test
{
namespace
{

class ScopeProcessor : public AudioProcessor
{
public:
    // Yields null if the oscilloscope member is not an OscilloscopeProcessor, which the first test
    // asserts against.
    OscilloscopeProcessor* scope() { return dynamic_cast<OscilloscopeProcessor*> (oscilloscope.get()); }
};

class ProductScope : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the processor is built, so construction already sees the fake clock.
        AudioProcessorBase::setMillisecondClock (&fakeClock);
        processor = std::make_unique<ScopeProcessor>();
        processor->stopTimer();
    }

    void TearDown() override
    {
        // The processor is destroyed before the clock is removed, the reverse of the order in
        // SetUp.
        processor.reset();
        AudioProcessorBase::setMillisecondClock (nullptr);
    }

    std::unique_ptr<ScopeProcessor> processor;
};

TEST_F (ProductScope, ProcessorBuildsTheFeedWithEveryBufferFreeRunningAndAtRest)
{
    auto* scope = processor->scope();
    ASSERT_NE (scope, nullptr);
    EXPECT_EQ (scope->owner, processor.get());
    // Index 3 is past the last of the three traces and yields null.
    EXPECT_EQ (scope->getTrace (3), nullptr);
    for (int t = 0; t < 3; ++t)
    {
        auto* trace = scope->getTrace (t);
        ASSERT_NE (trace, nullptr);
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = trace->buffer (b);
            EXPECT_TRUE (view.isFreeRunning()) << t << "/" << b;
            EXPECT_EQ (view.getPosition(), 0.0);
            EXPECT_EQ (view.getColumnMax (0), 0.0f);
            EXPECT_EQ (view.zoom->get(), 5.0f / 13.0f);
        }
    }

    auto& dispatcher = processor->getDispatcher();
    EXPECT_EQ (dispatcher.getNumSubscriptions (EventId::ScopeFreezeOn), 1);
    EXPECT_EQ (dispatcher.getNumSubscriptions (EventId::ScopeFreezeOff), 1);
    EXPECT_EQ (dispatcher.getNumSubscriptions (EventId::ScopeToggleTraces), 1);
}

TEST_F (ProductScope, FreezeFromTheProcessorSideReachesTheFeed)
{
    processor->post (ActionEvent (EventId::ScopeFreezeOn));
    EXPECT_TRUE (processor->scope()->isFrozen());
    processor->post (ActionEvent (EventId::ScopeFreezeOff));
    EXPECT_FALSE (processor->scope()->isFrozen());
}

// A trace without an LFO to follow has nothing to sweep by: blocks, notes included, leave it
// alone.
TEST_F (ProductScope, TracesWithoutSourcesStayUntouchedByBlocksAndNotes)
{
    // Clearing every trace's source first leaves nothing that could drive a sweep during the block
    // below.
    for (int t = 0; t < 3; ++t)
        processor->scope()->setTraceSource (t, nullptr);
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 1024);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 1024);
    juce::MidiBuffer midi;
    // A raw three-byte MIDI message at sample 300, so the block carries a note as well as audio.
    const juce::uint8 note[] = {0x90, 60, 100};
    midi.addEvent (note, 3, 300);
    processor->processBlock (buffer, midi);

    for (int t = 0; t < 3; ++t)
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = processor->scope()->getTrace (t)->buffer (b);
            EXPECT_EQ (view.getPosition(), 0.0);
            EXPECT_EQ (view.getSweepRate(), 0.0f);
            EXPECT_EQ (view.getColumnMax (0), 0.0f);
        }
    processor->releaseResources();
}

} // namespace
} // namespace tw::test
