#include "core/processor/AudioProcessorNotesBase.h"

namespace tw
{

AudioProcessorNotesBase::AudioProcessorNotesBase()
{
    // A voice or two at most; reserved so that adding the product's one voice never reallocates
    // while the list is in use.
    soundingVoices.reserve (4);
}

AudioProcessorNotesBase::~AudioProcessorNotesBase()
{
    soundingVoices.clear();
    oscilloscope.reset();
}

void AudioProcessorNotesBase::addVoice (ToneBase* voice)
{
    jassert (voice != nullptr);
    if (voice != nullptr)
        soundingVoices.push_back (voice);
}

void AudioProcessorNotesBase::forgetPlayedBlocks()
{
    AudioProcessorBase::forgetPlayedBlocks();
    while (!noteEvents.isEmpty())
        noteEvents.popFront();
    for (auto* voice : soundingVoices)
        voice->reset();
}

void AudioProcessorNotesBase::queue (const NoteEvent& event) noexcept
{
    // A full queue drops the event: a block with more than a thousand pending notes cannot be
    // honoured sample-exactly anyway, and the audio thread must not grow the queue.
    noteEvents.push (event);
}

void AudioProcessorNotesBase::processMidi (juce::MidiBuffer& midi)
{
    AudioProcessorBase::processMidi (midi);

    for (const auto metadata : midi)
    {
        const int status = metadata.numBytes > 0 ? (metadata.data[0] & 0xf0) : 0;
        if (status != 0x80 && status != 0x90 && status != 0xb0)
            continue;

        // Note and controller messages have two data bytes: a shorter one is malformed and is
        // not read past its end, and a data byte with its top bit set is not MIDI data.
        if (metadata.numBytes < 3 || ((metadata.data[1] | metadata.data[2]) & 0x80) != 0)
            continue;

        const int number = metadata.data[1];
        const int value = metadata.data[2];
        // A position before the block (which a host should never send) is taken as its start,
        // so a range never runs backwards.
        const int position = juce::jmax (0, metadata.samplePosition);

        if (status == 0x80 || (status == 0x90 && value == 0))
        {
            const int filter = noteFilter.load (std::memory_order_relaxed);
            if (filter == -1 || filter == number)
                queue ({position, number, NoteEventKind::NoteOff, 0});
        }
        else if (status == 0x90)
        {
            const int filter = noteFilter.load (std::memory_order_relaxed);
            if (filter == -1 || filter == number)
                queue ({position, number, NoteEventKind::NoteOn, value});
        }
        else if (number == 123)
        {
            queue ({position, 0, NoteEventKind::AllNotesOff, 0});
        }
    }
}

void AudioProcessorNotesBase::renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                              int offset, int length)
{
    // Each range is rendered with the transport at its first sample; afterwards the transport
    // is put back to exactly these values, so that the block loop's own advance per sub-block
    // is the only one that counts.
    const double startPpq = tables->ppqPosition;
    const double startSeconds = tables->timeInSeconds;

    int done = 0;
    while (!noteEvents.isEmpty() && noteEvents.front().position < length)
    {
        const int p = noteEvents.front().position;
        jassert (p >= done); // the queue is in position order and holds no negative positions

        // An event on the range's first sample gives an empty range: the hooks see 0 samples.
        renderVoices (buffer, midi, offset + done, p - done);

        do
        {
            const NoteEvent event = noteEvents.front();
            noteEvents.popFront();
            handleNoteEvent (event);
        } while (!noteEvents.isEmpty() && noteEvents.front().position == p);

        const int rendered = p - done;
        tables->ppqPosition += tables->bpm * (double)rendered / (60.0 * tables->sampleRate);
        tables->timeInSeconds += (double)rendered / tables->sampleRate;
        done = p;
    }

    renderVoices (buffer, midi, offset + done, length - done);

    tables->ppqPosition = startPpq;
    tables->timeInSeconds = startSeconds;

    // What is still queued lies in a later sub-block, or in a later host block.
    noteEvents.shiftPositions (length);
}

void AudioProcessorNotesBase::handleNoteEvent (const NoteEvent& event)
{
    if (event.kind == NoteEventKind::NoteOn)
    {
        if (oscilloscope != nullptr)
            oscilloscope->noteStarted();
        if (!soundingVoices.empty())
            soundingVoices.front()->noteOn (event.note, event.velocity, true, -1);
    }
    else if (!soundingVoices.empty())
    {
        soundingVoices.front()->noteOff (-1, 0);
    }
}

void AudioProcessorNotesBase::renderVoices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                            int firstSample, int numSamples)
{
    jassert (numSamples >= 0 && numSamples <= kSubBlockSize);

    if (oscilloscope != nullptr)
        oscilloscope->captureInput (buffer, firstSample, numSamples);

    beginVoiceRender (numSamples);

    for (size_t i = 0; i < soundingVoices.size();)
    {
        ToneBase* voice = soundingVoices[i];
        renderVoiceRange (voice, buffer, firstSample, numSamples);
        if (voice->isFinished())
            soundingVoices.erase (soundingVoices.begin() + (std::ptrdiff_t)i); // never allocates
        else
            ++i;
    }

    endVoiceRender (buffer, midi, firstSample, numSamples);

    if (oscilloscope != nullptr)
        oscilloscope->captureOutput (buffer, midi, firstSample, numSamples);
}

} // namespace tw
