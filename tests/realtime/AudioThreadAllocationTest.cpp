// The audio thread never allocates: the global allocator is replaced to count allocations made
// by this thread while blocks are processed.

#include "core/product/AudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countAllocations = false;
std::atomic<int> allocationsWhileCounting { 0 };

void* allocate (std::size_t size)
{
    if (countAllocations)
        allocationsWhileCounting.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace tw
{
namespace
{

struct ScopedAllocationCount
{
    ScopedAllocationCount()
    {
        allocationsWhileCounting = 0;
        countAllocations = true;
    }
    ~ScopedAllocationCount() { countAllocations = false; }
};

class StoppedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (133.0);
        info.setIsPlaying (true);
        info.setPpqPosition (4.0);
        info.setTimeInSeconds (2.0);
        return info;
    }
};

TEST (AudioThread, ProcessingBlocksAllocatesNothing)
{
    AudioProcessor processor;
    StoppedPlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 1024);

    juce::AudioBuffer<float> buffer (2, 1100);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    // Queued host and editor changes, a program load and a wave point change are all applied
    // inside the counted blocks.
    processor.setParameterValueFromGui (5, false, 0.3f);
    processor.setParameter (4, 0.5f);
    processor.setParameterValueFromGui (1207, false, 0.5f);
    processor.applyProgram (0, false);
    processor.setParameterValueFromGui (43, false, 0.75f);

    {
        ScopedAllocationCount counting;
        for (int block = 0; block < 20; ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), block * 37 % 1100);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), (block * 37 + 300) % 1100);
            processor.processBlock (buffer, midi);
        }
    }
    EXPECT_EQ (allocationsWhileCounting.load(), 0);
    processor.setPlayHead (nullptr);
}

} // namespace
} // namespace tw
