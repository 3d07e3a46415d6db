#include "editor/AudioEditor.h"

namespace tw
{

AudioEditor::AudioEditor (AudioProcessorBase& processor) : AudioEditorUnifiedModulation (processor)
{
    // Last: the first tick then shows every parameter and applies every enabling rule.
    startRefreshTimer();
}

AudioEditor::~AudioEditor()
{
    // Before any layer takes its widgets down: the processor stops writing for this editor and
    // stops forwarding events to it.
    detachFromProcessor();
}

} // namespace tw
