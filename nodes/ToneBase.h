#pragma once

#include "nodes/AudioNode.h"

namespace tw
{

// A voice: a node that renders the shared store's dry block into its wet block and hears the
// notes. The product has one voice for its whole life; notes steer it, they do not start or
// stop sound. The note hooks do nothing unless a voice needs them.
class ToneBase : public AudioNode
{
public:
    explicit ToneBase (AudioNode* parentNode) : AudioNode (parentNode) {}
    virtual ~ToneBase();

    // Audio thread, at a note-on's sample, before the range that starts there is rendered.
    virtual void noteOn (int /*note*/, int /*velocity*/, bool /*retrigger*/, int /*previousNote*/) {}
    // Audio thread, at a note-off or an all-notes-off (controller 123).
    virtual void noteOff (int /*note*/, int /*velocity*/) {}
    virtual void fadeOut() {}
    virtual void cutOff() {}
    // While no block runs (a host's prepare): forgets everything the blocks left, so that the
    // voice sounds as it did when built.
    virtual void reset() {}
    // Audio thread, after each rendered range; a finished voice is no longer rendered.
    virtual bool isFinished() = 0;
    // Audio thread. numSamples is 0..kSubBlockSize; 0 (a note on a range boundary) does nothing.
    virtual void process (int numSamples) = 0;
};

} // namespace tw
