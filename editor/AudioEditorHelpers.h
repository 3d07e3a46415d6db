#pragma once

#include "editor/AudioEditorBase.h"

namespace tw
{

// The second layer of the editor chain: the factories that every page builder creates its
// widgets with, one call each (create, hint, place, show, add to the parent, bind to the
// parameter), and the save dialog that the processor runs.
//
// Message thread only.
class AudioEditorHelpers : public AudioEditorBase
{
public:
    explicit AudioEditorHelpers (AudioProcessorBase& processor);
    ~AudioEditorHelpers() override;
};

} // namespace tw
