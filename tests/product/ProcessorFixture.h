#pragma once

#include "product/AudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tw::test
{

// A clock the tests move by hand, installed for every processor a fixture builds.
inline std::atomic<uint32_t> fakeNowMs{100000};
inline uint32_t fakeClock()
{
    return fakeNowMs.load();
}

// The product processor with the sub-block calls recorded.
class RecordingProcessor : public AudioProcessor
{
public:
    struct Piece
    {
        int offset, length;
        bool operator== (const Piece&) const = default;
    };

    void renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset,
                         int length) override
    {
        pieces.push_back ({offset, length});
        AudioProcessor::renderSubBlock (buffer, midi, offset, length);
    }

    std::vector<Piece> pieces;
};

// Records the processor-side events of the given ids, in delivery order.
class EventRecorder : public EventHandler
{
public:
    EventRecorder (EventDispatcher& dispatcher, std::initializer_list<EventId> ids)
        : EventHandler (dispatcher)
    {
        for (auto id : ids)
            subscribe (id);
    }

    void handleEvent (const Event& event) override
    {
        ids.push_back (event.id);
        texts.push_back (event.getString());
    }

    int count (EventId id) const { return (int)std::count (ids.begin(), ids.end(), id); }

    std::vector<EventId> ids;
    std::vector<juce::String> texts;
};

// Builds a processor of the given class with the fake clock installed and its timer stopped (the
// tests call the timer's work themselves).
template <typename Processor> class ProcessorFixtureFor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNowMs = 100000;
        AudioProcessorBase::setMillisecondClock (&fakeClock);
        processor = std::make_unique<Processor>();
        processor->stopTimer();
    }

    void TearDown() override
    {
        processor.reset();
        AudioProcessorBase::setMillisecondClock (nullptr);
    }

    void processBlock (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    void advanceMs (uint32_t ms) { fakeNowMs += ms; }

    float appliedValue (int index) const { return processor->getParameterRecord (index)->get(); }

    std::unique_ptr<Processor> processor;
};

using ProcessorFixture = ProcessorFixtureFor<RecordingProcessor>;

} // namespace tw::test
