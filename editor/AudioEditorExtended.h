#pragma once

#include "editor/AudioEditorHelpers.h"

namespace tw
{

// The third layer of the editor chain: the preset side of the editor (the browser page, the
// main menu, the preset name on both pages) and what the preset manager tells the open editor.
//
// Message thread only.
class AudioEditorExtended : public AudioEditorHelpers
{
public:
    explicit AudioEditorExtended (AudioProcessorBase& processor);
    ~AudioEditorExtended() override;
};

} // namespace tw
