// Deleting an instance gives its memory back to the system. Each call that unmaps memory the
// instance wrote, or hands written pages back, makes every core that ran the host's threads drop
// its cached address translations, an interrupt each, which a loaded machine can make cost
// milliseconds: an instance that kept each wave's display copy and each parameter history in a
// mapping of its own took a good part of a second of the host's thread to delete. This executable
// replaces munmap and madvise to count the calls the deleting thread makes.

#include "nodes/NodeMemory.h"
#include "product/AudioProcessor.h"
#include "support/BenchPrograms.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <memory>

namespace
{
thread_local bool countingHere = false;
thread_local int unmapCalls = 0;
thread_local int pagesReturnedCalls = 0;

template <typename Function> Function libraryFunction (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C" int munmap (void* address, size_t length) noexcept
{
    static const auto real = libraryFunction<int (*) (void*, size_t)> ("munmap");
    if (countingHere)
        ++unmapCalls;
    return real (address, length);
}

extern "C" int madvise (void* address, size_t length, int advice) noexcept
{
    static const auto real = libraryFunction<int (*) (void*, size_t, int)> ("madvise");
    if (countingHere && advice == MADV_DONTNEED)
        ++pagesReturnedCalls;
    return real (address, length, advice);
}

namespace tw::test
{
namespace
{

// The heaviest program (every wave drawn, so every display copy written), prepared and played with
// the traces and the oscilloscope recording for an attached editor, released as a host releases an
// instance before deleting it; made as the plug-in's factory makes an instance. Its memory goes back
// in a few calls: one for the node tree and the processor (their own mappings), one each for the
// waves' tables, their display copies, the parameter histories and the oscilloscope's buffers, and
// the few of the rendering's scratch memory.
TEST (InstanceDeletion, GivesItsMemoryBackInAFewCalls)
{
    std::unique_ptr<AudioProcessor> processor;
    {
        const NodeMemory::Scope scope;
        processor = std::make_unique<AudioProcessor>();
    }
    processor->stopTimer();
    const auto heaviest = bench::worstCaseState();
    processor->setStateInformation (heaviest.getData(), (int)heaviest.getSize());
    processor->prepareToPlay (48000.0, 256);
    processor->attachEditor();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.25f * (float)((i * 7 + block) % 13) / 13.0f);
        processor->processBlock (buffer, midi);
    }
    processor->detachEditor();
    processor->releaseResources();

    unmapCalls = 0;
    pagesReturnedCalls = 0;
    countingHere = true;
    processor.reset();
    countingHere = false;

    EXPECT_LE (unmapCalls, 8);
    EXPECT_EQ (pagesReturnedCalls, 0);
}

} // namespace
} // namespace tw::test
