/*
 * Test doubles and MIDI builders for AudioProcessorNotesBase tests. The processor, its voices and
 * its oscilloscope feed all append to the one CallLog owned by NotesTestProcessor, so a test reads
 * the interleaving of rendered ranges, note calls and captures as one sequence of strings. The
 * render hooks check that beginVoiceRender, each renderVoiceRange and endVoiceRender agree on the
 * sample count, and they store the transport seen by each range. The MIDI helpers build raw status
 * bytes from a 1-based channel, and makeMidi turns them into a juce::MidiBuffer.
 */
#pragma once

#include "core/processor/AudioProcessorNotesBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::test
{

// One log shared by the processor, its voices and its oscilloscope feed, so that the order of
// ranges, notes and captures across all of them can be checked. Entries:
//   "R<first>+<count>"  a voice range rendered      "on<note>v<velocity>" / "off" the first voice
//   "in<first>+<count>" / "out<first>+<count>"     the feed's captures      "S" the feed's noteStarted
using CallLog = std::vector<std::string>;

// Builds a log entry from a tag and a span, e.g. range ("R", 512, 88) gives "R512+88".
inline std::string range (const char* tag, int first, int count)
{
    return tag + std::to_string (first) + "+" + std::to_string (count);
}

class RecordingVoice : public ToneBase
{
public:
    RecordingVoice (AudioNode& parentNode, CallLog& callLog, std::string voiceName = {})
        : ToneBase (&parentNode), log (callLog), name (std::move (voiceName))
    {
    }

    // The notes layer must call noteOn with retrigger set and no previous note (-1); any other
    // call fails the running test.
    void noteOn (int note, int velocity, bool retrigger, int previousNote) override
    {
        EXPECT_TRUE (retrigger);
        EXPECT_EQ (previousNote, -1);
        log.push_back (name + "on" + std::to_string (note) + "v" + std::to_string (velocity));
    }

    // A release must come as note -1 with velocity 0, one release for whatever is sounding, so the
    // log holds a bare "off".
    void noteOff (int note, int velocity) override
    {
        EXPECT_EQ (note, -1);
        EXPECT_EQ (velocity, 0);
        log.push_back (name + "off");
    }

    // A test sets finished to have the processor treat this voice as done and drop it.
    bool isFinished() override { return finished; }
    void process (int) override {}

    CallLog& log;
    std::string name;
    bool finished = false;
};

class RecordingScope : public AudioProcessorMixin
{
public:
    RecordingScope (AudioProcessorNotesBase& owningProcessor, CallLog& callLog)
        : AudioProcessorMixin (owningProcessor), log (callLog)
    {
    }

    void captureInput (juce::AudioBuffer<float>&, int first, int count) override
    {
        log.push_back (range ("in", first, count));
    }
    void captureOutput (juce::AudioBuffer<float>&, juce::MidiBuffer&, int first, int count) override
    {
        log.push_back (range ("out", first, count));
    }
    void noteStarted() override { log.push_back ("S"); }

    CallLog& log;
};

// A notes processor whose render hooks record each range with the transport it sees.
class NotesTestProcessor : public AudioProcessorNotesBase
{
public:
    struct RangeSeen
    {
        int first, count;
        double ppq, seconds;
    };

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void beginVoiceRender (int count) override
    {
        ++beginCalls;
        lastBeginCount = count;
    }

    // Each range must carry the count passed to the last beginVoiceRender. The transport is read
    // from tables at this moment, so tests can check what every single range saw.
    void renderVoiceRange (ToneBase*, juce::AudioBuffer<float>&, int first, int count) override
    {
        EXPECT_EQ (count, lastBeginCount);
        log.push_back (range ("R", first, count));
        ranges.push_back ({first, count, tables->ppqPosition, tables->timeInSeconds});
    }

    void endVoiceRender (juce::AudioBuffer<float>&, juce::MidiBuffer&, int, int count) override
    {
        EXPECT_EQ (count, lastBeginCount);
        ++endCalls;
    }

    // Replaces the processor's oscilloscope feed with a recorder that writes into the processor's
    // own log, interleaved with the ranges.
    void installScope() { oscilloscope = std::make_unique<RecordingScope> (*this, log); }
    NoteEventQueue& queue() { return noteEvents; }

    CallLog log;
    std::vector<RangeSeen> ranges;
    int beginCalls = 0, endCalls = 0, lastBeginCount = -1;
};

struct MidiBytes
{
    int position;
    std::vector<uint8_t> bytes;
};

inline juce::MidiBuffer makeMidi (const std::vector<MidiBytes>& messages)
{
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m.bytes.data(), (int)m.bytes.size(), m.position);
    return midi;
}

// The channel (1 to 16) goes into the low nibble, e.g. noteOn (10, 60, 100, 16) gives status 0x9F.
// The casts truncate, so callers pass 7-bit note and velocity values.
inline MidiBytes noteOn (int position, int note, int velocity = 100, int channel = 1)
{
    return {position, {(uint8_t)(0x90 | (channel - 1)), (uint8_t)note, (uint8_t)velocity}};
}

inline MidiBytes noteOff (int position, int note, int channel = 1)
{
    // The release velocity is fixed at 64, so tests cannot tell note-offs apart by velocity.
    return {position, {(uint8_t)(0x80 | (channel - 1)), (uint8_t)note, 64}};
}

inline MidiBytes controller (int position, int number, int value, int channel = 1)
{
    return {position, {(uint8_t)(0xb0 | (channel - 1)), (uint8_t)number, (uint8_t)value}};
}

} // namespace tw::test
