#pragma once

#include "editor/AudioEditorExtended.h"

namespace tw
{

// The fourth layer of the editor chain: the modulation page (the fifty modulation panels with
// their wave editors, the knobs that select them and the underlay that marks the knob on show).
//
// Message thread only.
class AudioEditorUnifiedModulation : public AudioEditorExtended
{
public:
    explicit AudioEditorUnifiedModulation (AudioProcessorBase& processor);
    ~AudioEditorUnifiedModulation() override;
};

} // namespace tw
