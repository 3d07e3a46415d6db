#pragma once

// What the control tests share: image strips whose frames name themselves, a host's view of
// the parameters, a processor clock the test moves, and a host block that applies queued changes.

#include "support/EditorHarness.h"

#include "core/processor/HostParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace tw::test
{

// ---- strips -----------------------------------------------------------------------------------
// Frame k is a flat colour kFrameColours[k] with a transparent 4 x 4 top-left corner; frame 1 also
// leaves its right half transparent, so even a frame drawn as a flat-tinted shape names itself.

constexpr int kStripFrameWidth = 30;
constexpr int kStripFrameHeight = 20;
constexpr std::array<juce::uint32, 4> kFrameColours{0xFF2060E0, 0xFF20C040, 0xFFE02080, 0xFF00C0C0};

// Where a picture of a frame tells its content: inside every frame, in frame 1's transparent
// half, and in the transparent corner.
constexpr juce::Point<int> kProbeInside{8, 10};
constexpr juce::Point<int> kProbeRight{22, 10};
constexpr juce::Point<int> kProbeCorner{1, 1};

inline juce::Image makeStripImage (int frames, int frameWidth = kStripFrameWidth,
                                   int frameHeight = kStripFrameHeight)
{
    juce::Image image (juce::Image::ARGB, frameWidth, frameHeight * frames, true);
    {
        juce::Graphics g (image);
        for (int k = 0; k < frames; ++k)
        {
            g.setColour (juce::Colour (kFrameColours[(size_t)k % kFrameColours.size()]));
            g.fillRect (0, k * frameHeight, k == 1 ? frameWidth / 2 : frameWidth, frameHeight);
        }
    }
    for (int k = 0; k < frames; ++k)
        image.clear ({0, k * frameHeight, 4, 4});
    return image;
}

// The PNG bytes of a strip of `frames` frames. They live as long as the process: the framework's
// image cache knows images by the address of their data.
inline const juce::MemoryBlock& stripPng (int frames, int frameWidth = kStripFrameWidth,
                                          int frameHeight = kStripFrameHeight)
{
    static std::map<std::array<int, 3>, juce::MemoryBlock> strips;
    auto& block = strips[{frames, frameWidth, frameHeight}];
    if (block.isEmpty())
    {
        juce::MemoryOutputStream out (block, false);
        juce::PNGImageFormat().writeImageToStream (makeStripImage (frames, frameWidth, frameHeight), out);
    }
    return block;
}

// True when two colours agree: alpha within 3, and the colour within 12 where it shows.
inline bool sameColour (juce::Colour seen, juce::Colour expected)
{
    if (std::abs (seen.getAlpha() - expected.getAlpha()) > 3)
        return false;
    if (expected.getAlpha() < 8)
        return true;
    return std::abs (seen.getRed() - expected.getRed()) <= 12 &&
           std::abs (seen.getGreen() - expected.getGreen()) <= 12 &&
           std::abs (seen.getBlue() - expected.getBlue()) <= 12;
}

// ---- the host's side ----------------------------------------------------------------------------

// What a host sees of its plug-in's parameters: changes and gestures, in order.
class HostLog : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ("change " + std::to_string (index) + " " + juce::String (value, 2).toStdString());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }
    std::vector<std::string> events;
};

// The processor's millisecond clock, moved by the test: a program load holds every parameter
// against host changes for a while, which the test skips instead of waiting.
struct TestClock
{
    static inline std::atomic<uint32_t> now{1000};
    static uint32_t read() { return now.load(); }
    static void skipHolds() { now += 5000; }
};

// An editor fixture whose processor runs on the test clock.
class ClockedEditorFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        AudioProcessorBase::setMillisecondClock (&TestClock::read);
        EditorFixture::SetUp();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        AudioProcessorBase::setMillisecondClock (nullptr);
    }

    // A host automation change of a parameter, applied by a block as the host's audio thread
    // would apply it, past any hold; returns once the editor has shown it.
    void hostSets (int parameterIndex, float value) { hostSetsAll ({{parameterIndex, value}}); }

    // Host automation of several parameters, applied by one block; returns once shown.
    void hostSetsAll (std::initializer_list<std::pair<int, float>> changes)
    {
        TestClock::skipHolds();
        for (const auto& [index, value] : changes)
            processor().getHostParameter (index)->setValueNotifyingHost (value);
        processBlock();
        EXPECT_TRUE (harness().waitForRefreshTicks (2));
    }

    // One short host block with the given MIDI.
    void processBlock (const juce::MidiBuffer& midiIn = {})
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi (midiIn);
        processor().processBlock (buffer, midi);
    }
};

// A clocked editor fixture past the editor's opening round, with a log of what the host hears
// from then on.
class HostLoggedEditorFixture : public ClockedEditorFixture
{
protected:
    void SetUp() override
    {
        ClockedEditorFixture::SetUp();
        ASSERT_TRUE (harness().waitForRefreshTicks()); // the opening round
        processor().addListener (&host);
    }

    void TearDown() override
    {
        processor().removeListener (&host);
        ClockedEditorFixture::TearDown();
    }

    HostLog host;
};

} // namespace tw::test
