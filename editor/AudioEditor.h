#pragma once

#include "wave/AudioEditorUnifiedModulation.h"

namespace tw
{

// The editor window the processor creates when the host opens it: the last layer of the
// editor chain, with the filter section of the main page, the modulation panels and the footer.
// Its constructor ends by attaching to the processor and starting the refresh timer, once every
// control exists; its destructor detaches first.
//
// Message thread only.
class AudioEditor : public AudioEditorUnifiedModulation
{
public:
    explicit AudioEditor (AudioProcessorBase& processor);
    ~AudioEditor() override;
};

} // namespace tw
