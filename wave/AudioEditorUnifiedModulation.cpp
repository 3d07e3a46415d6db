/*
 * Constructs this editor layer by handing the processor to AudioEditorExtended; neither its
 * constructor nor its destructor adds steps of its own.
 */
#include "wave/AudioEditorUnifiedModulation.h"

namespace tw
{

AudioEditorUnifiedModulation::AudioEditorUnifiedModulation (AudioProcessorBase& processor)
    : AudioEditorExtended (processor)
{
}

AudioEditorUnifiedModulation::~AudioEditorUnifiedModulation() = default;

} // namespace tw
