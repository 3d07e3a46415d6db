#pragma once

#include "core/processor/AudioProcessorBase.h"
#include "nodes/ToneBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tw
{

enum class NoteEventKind : int32_t
{
    NoteOn = 0,
    NoteOff = 1,
    AllNotesOff = 2,
};

// One note message, timed in samples from the start of the current sub-block (from the start of
// the host block while it is being queued).
struct NoteEvent
{
    int32_t position = 0;
    int32_t note = 0; // 0..127; 0 for AllNotesOff
    NoteEventKind kind = NoteEventKind::NoteOn;
    int32_t velocity = 0; // 1..127 for a note-on, 0 otherwise
};

static_assert (sizeof (NoteEvent) == 16);

// The pending note events, kept in position order; events at one position keep the order in
// which they were queued, so events carried over from an earlier block stay ahead of new events
// at the same sample. A fixed ring: the audio thread never allocates for it, and an event that
// finds it full is dropped.
class NoteEventQueue
{
public:
    static constexpr int kCapacity = 1024;

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }
    const NoteEvent& front() const noexcept { return slots[(size_t)head]; }
    const NoteEvent& operator[] (int i) const noexcept { return slots[(size_t)slot (i)]; }

    // Inserts after every queued event at the same or an earlier position. Returns false (and
    // drops the event) when the queue is full.
    bool push (const NoteEvent& event) noexcept
    {
        if (count == kCapacity)
            return false;
        int i = count;
        while (i > 0 && slots[(size_t)slot (i - 1)].position > event.position)
        {
            slots[(size_t)slot (i)] = slots[(size_t)slot (i - 1)];
            --i;
        }
        slots[(size_t)slot (i)] = event;
        ++count;
        return true;
    }

    void popFront() noexcept
    {
        jassert (count > 0);
        head = (head + 1) % kCapacity;
        --count;
    }

    // Moves every queued event back by a rendered sub-block's length.
    void shiftPositions (int length) noexcept
    {
        for (int i = 0; i < count; ++i)
            slots[(size_t)slot (i)].position -= length;
    }

private:
    int slot (int i) const noexcept { return (head + i) % kCapacity; }

    std::array<NoteEvent, kCapacity> slots{};
    int head = 0;
    int count = 0;
};

// The processor base with notes and voices: the note messages of each block's MIDI become timed
// events that cut every sub-block into ranges; the voices hear each note at its exact sample and
// are rendered range by range through hooks the product fills in.
class AudioProcessorNotesBase : public AudioProcessorBase
{
public:
    AudioProcessorNotesBase();
    ~AudioProcessorNotesBase() override;

    // Audio thread, once per host block: MIDI learn, then the note queue. The buffer is left as
    // it is.
    void processMidi (juce::MidiBuffer& midi) override;
    // Audio thread: renders one sub-block in ranges split at the queued note events.
    void renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset,
                         int length) override;

    // Audio thread, once per rendered range before the voices (numSamples may be 0).
    virtual void beginVoiceRender (int /*numSamples*/) {}
    // Audio thread: renders one voice over one range (numSamples may be 0). With no override the
    // range is left as it is.
    virtual void renderVoiceRange (ToneBase* /*voice*/, juce::AudioBuffer<float>& /*buffer*/,
                                   int /*firstSample*/, int /*numSamples*/)
    {
    }
    // Audio thread, once per rendered range after the voices (numSamples may be 0).
    virtual void endVoiceRender (juce::AudioBuffer<float>& /*buffer*/, juce::MidiBuffer& /*midi*/,
                                 int /*firstSample*/, int /*numSamples*/)
    {
    }

    // The notes still queued go, and every voice sounds as built.
    void forgetPlayedBlocks() override;
    // Construction (message thread), before any block is processed. The voice is not owned.
    void addVoice (ToneBase* voice);

    // -1 for every note, or the one note number whose note-ons and note-offs are queued. Written
    // by the MIDI ports when their settings are applied, read by the audio thread.
    void setNoteFilter (int note) noexcept { noteFilter.store (note, std::memory_order_relaxed); }
    int getNoteFilter() const noexcept { return noteFilter.load (std::memory_order_relaxed); }

    int getQueuedNoteCount() const noexcept { return noteEvents.size(); }
    const std::vector<ToneBase*>& getSoundingVoices() const noexcept { return soundingVoices; }

protected:
    // Audio thread: renders every sounding voice over one range, with the oscilloscope feed
    // capturing around them.
    void renderVoices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int firstSample,
                       int numSamples);

    // The oscilloscope feed, owned; null until the product's constructor creates it.
    std::unique_ptr<AudioProcessorMixin> oscilloscope;
    NoteEventQueue noteEvents;
    std::vector<ToneBase*> soundingVoices;
    std::atomic<int> noteFilter{-1};

private:
    void queue (const NoteEvent& event) noexcept;
    void handleNoteEvent (const NoteEvent& event);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorNotesBase)
};

} // namespace tw
